// The controlling application's preview window, as kzpeer plays it: a hidden window titled
// "Kavroz_PreivewDialog" on a thread of its own that prints every preview notification it is
// sent, as "notification: STATE id=N".
#pragma once

#include <memory>
#include <string>

namespace kz::peer {

class PreviewWindow {
 public:
  // Opens the window; nullptr with `error` filled when it cannot be created.
  static std::unique_ptr<PreviewWindow> Open(std::string& error);
  ~PreviewWindow();  // closes the window and ends its thread
  PreviewWindow(const PreviewWindow&) = delete;
  PreviewWindow& operator=(const PreviewWindow&) = delete;

  struct State;

 private:
  explicit PreviewWindow(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace kz::peer
