// Windows has no commands of its own in the helper.
#include "sys_helper.h"

namespace kz::test {

int RunSystemCommand(int /*argc*/, char** /*argv*/) {
  return 64;
}

}  // namespace kz::test
