/*
 * Checks the rule that lets two searches, each too weak alone, place damage together: their
 * evidence at one MCU row becomes shares of their limits, and the product of the shares is held
 * against a threshold. The first test gives AgreementRow hand-set evidence, each case starting
 * from a picture with none. The second gives LocateDamage evidence scaled to the calibrated
 * thresholds, to show that the agreed row reaches the finding. No picture is decoded.
 */
#include "enhance/agreement.h"

#include <gtest/gtest.h>

#include <limits>

#include "enhance/content_break_calibration.h"

namespace kz::enhance {
namespace {

// Every search's limit 10: a share is a tenth of the evidence.
constexpr AgreementLimits kLimits{
    .offset = 10, .thumbnail = 10, .garbage = 10, .misread = 10, .outlier = 10};
// Two shares of 0.5 give 0.25 and pass; two of 0.4 give 0.16 and do not.
constexpr float kThreshold = 0.2f;

// A picture of 16 MCU rows of 8 rows each, with no search's evidence anywhere.
DamageEvidence Quiet() {
  DamageEvidence ev;
  ev.header_ok = true;
  ev.height = 128;
  ev.mcu_height = 8;
  // Clean rows and a banner top equal to the height mean that all 16 x 8 rows are clean and no
  // banner shortens them.
  ev.clean_rows = 128;
  ev.banner_top = 128;
  ev.scores.mcu_rows = 16;
  ev.scores.mcu_columns = 20;
  ev.scores.offset.assign(16, 0.0f);
  return ev;
}

void SetThumbnailMove(DamageEvidence& ev, int mcu_row, float evidence) {
  ev.thumbnail.compared = true;
  ev.thumbnail.mcu_row = mcu_row;
  ev.thumbnail.evidence = evidence;
}

// The edges and the thumbnail both at 0.9 of their limits at MCU row 5.
void EdgesAndThumbnailAtRow5(DamageEvidence& ev) {
  ev.scores.offset[5] = 9;
  SetThumbnailMove(ev, 5, 9);
}

TEST(AgreementTest, TwoSearchesAtOneRowPlaceItEachBelowItsThreshold) {
  struct Case {
    const char* what;
    void (*set)(DamageEvidence&);
    int row;
  };
  const Case cases[] = {
      {"edges and the thumbnail at row 5 (shares 0.5 and 0.5)",
       [](DamageEvidence& ev) {
         ev.scores.offset[5] = 5;
         SetThumbnailMove(ev, 5, 5);
       },
       5},
      {"a misread block's top row lies inside the MCU row",
       [](DamageEvidence& ev) {
         // Picture row 59 divided by 8 gives MCU row 7, where the edges have their evidence.
         ev.scores.offset[7] = 5;
         ev.misread = {.evidence = 5, .row = 7 * 8 + 3};
       },
       7},
      {"an outlier and how unlike the thumbnail the picture is",
       [](DamageEvidence& ev) {
         ev.thumbnail.compared = true;
         ev.thumbnail.garbage = 6;
         ev.thumbnail.garbage_mcu_row = 9;
         ev.outliers.push_back({.position = 12, .ratio = 6, .row = 9 * 8});
       },
       9},
      {"the earlier of two agreeing rows",
       [](DamageEvidence& ev) {
         // Row 4 reaches only 0.25 and row 11 reaches 0.81, so the answer shows that order
         // decides, not strength.
         ev.scores.offset[4] = 5;
         ev.scores.offset[11] = 9;
         SetThumbnailMove(ev, 11, 9);
         ev.misread = {.evidence = 5, .row = 4 * 8};
       },
       4},
      {"one search alone, however close to its threshold",
       [](DamageEvidence& ev) { ev.scores.offset[5] = 9.9f; }, -1},
      {"two of one search: the move and the unlikeness share the thumbnail's noise",
       [](DamageEvidence& ev) {
         // The shares would multiply to 0.81, so only their common source keeps them from
         // counting.
         SetThumbnailMove(ev, 6, 9);
         ev.thumbnail.garbage = 9;
         ev.thumbnail.garbage_mcu_row = 6;
       },
       -1},
      {"a misread block and an outlier: both read the blocks' coefficients",
       [](DamageEvidence& ev) {
         ev.misread = {.evidence = 9, .row = 48};
         ev.outliers.push_back({.position = 3, .ratio = 9, .row = 48});
       },
       -1},
      {"two searches at neighbouring rows",
       [](DamageEvidence& ev) {
         ev.scores.offset[5] = 9;
         SetThumbnailMove(ev, 6, 9);
       },
       -1},
      {"agreeing below the threshold (0.4 x 0.4)",
       [](DamageEvidence& ev) {
         ev.scores.offset[5] = 4;
         SetThumbnailMove(ev, 5, 4);
       },
       -1},
      {"one share under the floor does not count, however strong the other",
       [](DamageEvidence& ev) {
         // Even with the stronger share held to 1 the product would be 0.3, above the threshold of
         // 0.2, so the floor alone refuses it.
         ev.scores.offset[5] = 3;
         SetThumbnailMove(ev, 5, 50);
       },
       -1},
      {"a thumbnail that was not compared",
       [](DamageEvidence& ev) {
         EdgesAndThumbnailAtRow5(ev);
         ev.thumbnail.compared = false;
       },
       -1},
      {"with restart markers",
       [](DamageEvidence& ev) {
         EdgesAndThumbnailAtRow5(ev);
         ev.restart_interval = 4;
       },
       -1},
      {"rows outside the picture",
       [](DamageEvidence& ev) {
         // The last MCU row is 15, so two searches agreeing at row 40 must place nothing.
         SetThumbnailMove(ev, 40, 9);
         ev.misread = {.evidence = 9, .row = 40 * 8};
       },
       -1},
  };
  for (const Case& c : cases) {
    DamageEvidence ev = Quiet();
    c.set(ev);
    EXPECT_EQ(AgreementRow(ev, kLimits, kThreshold), c.row) << c.what;
  }
}

TEST(AgreementTest, TheRatingTakesTheAgreedRow) {
  // Each search below its own plain threshold, as no rule of its own would take it: the other
  // rows step a quarter of it, so that row 6 does not stand out from them either.
  DamageEvidence ev = Quiet();
  // Row 6 is 0.9 / 0.25 = 3.6 times the other rows; the assertion below fails if a new calibration
  // lets that ratio count by itself.
  for (int r = 1; r < 16; ++r) ev.scores.offset[r] = 0.25f * kPlainBreakThresholds.offset;
  ev.scores.offset[6] = 0.9f * kPlainBreakThresholds.offset;
  ASSERT_LT(0.9f / 0.25f, kPlainBreakThresholds.relative);
  SetThumbnailMove(ev, 6, 0.9f * kThumbnailBreakThresholds.plain);
  ev.thumbnail.step = 0;
  ASSERT_GT(0.9f * 0.9f, kAgreementThreshold);
  const DamageFinding found = LocateDamage(ev);
  EXPECT_EQ(found.first_bad_row, 6 * 8);
  EXPECT_TRUE(found.content_break);

  // Apart, they place nothing.
  ev.thumbnail.mcu_row = 12;
  // 128 is the picture's height, the value that stands for no bad row.
  EXPECT_EQ(LocateDamage(ev).first_bad_row, 128);
}

}  // namespace
}  // namespace kz::enhance
