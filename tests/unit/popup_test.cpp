// The popups' pure parts: placement arithmetic at the edges of the integer types, the desktop
// actions each popup page may send, the task-id check, and which URLs count as which composer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "../support/service_urls.h"
#include "windows/capture_window.h"
#include "windows/notify_window.h"
#include "windows/popup.h"
#include "windows/preview_window.h"
#include "windows/quick_composer.h"

namespace velarto::testing {
namespace {

using platform::Display;
using platform::PhysicalPosition;
using platform::PhysicalSize;

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
const double NaN = std::nan("");

// x and y are the work area's corner on the whole desktop and may be negative; the name "d" plays
// no part in the placement.
Display work_area(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale) {
  return Display{"d", {x, y}, {w, h}, scale};
}

// ASSERT cannot be used in a function that returns a value, so a bad URL is recorded as a failure
// and the caller goes on with an empty one.
url::Url parsed(std::string_view text) {
  auto url = url::parse(text);
  EXPECT_TRUE(url) << text;
  return url.value_or(url::Url{});
}

// Margins are 12 for top right, 24 for bottom centre and 80 for top centre, each multiplied by the
// display's scale. On the 1920 × 1055 area at (0, 25), top right gives x = 1920 - 380 - 12 = 1528
// and y = 25 + 12 = 37; bottom centre gives x = (1920 - 540) / 2 = 690 and y = 25 + 1055 - 132 -
// 24 = 924.
TEST(PopupPlacement, AnchoredPositions) {
  using enum PlacementAnchor;
  struct Case {
    const char* name;
    PlacementAnchor anchor;
    Display display;
    PhysicalSize size;
    PhysicalPosition expected;
  };
  // Leftover space stops at 0 instead of wrapping, so a popup larger than the work area starts at
  // its left or top edge. Only the top centre margin can go negative: 80 × -0.03125 = -2.5 rounds
  // to -3, which lifts y from 100 to 97. A NaN scale counts as a margin of 0. In the last case x
  // would be close to the unsigned maximum and is held at the largest signed value.
  const Case cases[] = {
      {"top right", TopRight, work_area(0, 25, 1920, 1055, 1), {380, 116}, {1528, 37}},
      {"bottom centre", BottomCentre, work_area(0, 25, 1920, 1055, 1), {540, 132}, {690, 924}},
      {"top centre", TopCentre, work_area(0, 25, 1920, 1055, 1), {540, 340}, {690, 105}},
      {"margins scale with the display",
       TopRight,
       work_area(0, 0, 3840, 2160, 2),
       {760, 232},
       {3056, 24}},
      {"left of and above the primary",
       BottomCentre,
       work_area(-1280, -200, 1280, 1000, 1),
       {540, 132},
       {-910, 644}},
      {"odd leftover drops its half",
       TopCentre,
       work_area(0, 0, 1001, 800, 1),
       {540, 340},
       {230, 80}},
      // 12 × 0.375 = 4.5, 24 × 0.1875 = 4.5, 80 × 0.03125 = 2.5: halves away from zero, not to
      // even.
      {"top right margin rounds up",
       TopRight,
       work_area(0, 0, 1000, 800, 0.375),
       {100, 100},
       {895, 5}},
      {"bottom margin rounds up",
       BottomCentre,
       work_area(0, 0, 1000, 800, 0.1875),
       {100, 100},
       {450, 695}},
      {"top centre margin rounds up",
       TopCentre,
       work_area(0, 0, 1000, 800, 0.03125),
       {100, 100},
       {450, 3}},
      // Narrower than the window: the popup's left edge is the work area's left edge.
      {"narrow, centred", BottomCentre, work_area(100, 50, 300, 500, 1), {540, 132}, {100, 394}},
      {"narrow, top right", TopRight, work_area(100, 50, 300, 500, 1), {380, 116}, {100, 62}},
      {"shorter than the window",
       BottomCentre,
       work_area(0, 50, 800, 100, 1),
       {540, 132},
       {130, 50}},
      // The unsigned margins saturate at 0; the top centre margin is signed.
      {"negative scale, top right",
       TopRight,
       work_area(0, 100, 1000, 800, -1),
       {100, 100},
       {900, 100}},
      {"negative scale, top centre",
       TopCentre,
       work_area(0, 100, 1000, 800, -0.03125),
       {100, 100},
       {450, 97}},
      {"NaN scale, top right", TopRight, work_area(0, 100, 1000, 800, NaN), {100, 100}, {900, 100}},
      {"NaN scale, top centre",
       TopCentre,
       work_area(0, 100, 1000, 800, NaN),
       {100, 100},
       {450, 100}},
      // Huge margins saturate, and a position past the signed range stops at its end.
      {"huge scale, top right",
       TopRight,
       work_area(0, 0, 1000, 800, 1e12),
       {100, 100},
       {0, I32_MAX}},
      {"huge scale, top centre",
       TopCentre,
       work_area(0, 10, 1000, 800, 1e12),
       {100, 100},
       {450, I32_MAX}},
      {"huge scale, bottom centre",
       BottomCentre,
       work_area(0, 0, 1000, 800, 1e12),
       {100, 100},
       {450, 0}},
      {"largest work area", TopRight, work_area(0, 0, U32_MAX, 800, 1), {0, 100}, {I32_MAX, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(anchored_position(c.anchor, c.display, c.size), c.expected);
  }
}

// Each side is multiplied by the display's scale over the window's, so 1080 × 264 taken from scale
// 2 to scale 1 becomes 540 × 132.
TEST(PopupPlacement, SizeTakenToTheTargetDisplay) {
  struct Case {
    PhysicalSize outer;
    double window_scale;
    double display_scale;
    PhysicalSize expected;
  };
  // Results outside the unsigned range stop at its ends. A window scale of 0 makes the quotient
  // infinite and gives the maximum, a negative one gives 0, and NaN also gives 0. A very small
  // side may round down to nothing, as 0.25 does.
  const Case cases[] = {
      {{1080, 264}, 2, 1, {540, 132}},        {{540, 132}, 1, 2, {1080, 264}},
      {{541, 133}, 2, 1, {271, 67}},  // 270.5 and 66.5 round away from zero
      {{540, 132}, 1, 1.5, {810, 198}},       {{3, 1}, 4, 1, {1, 0}},  // 0.75 and 0.25
      {{100, 100}, 0, 1, {U32_MAX, U32_MAX}}, {{100, 100}, 1, -1, {0, 0}},
      {{100, 100}, NaN, 1, {0, 0}},           {{U32_MAX, U32_MAX}, 1, 2, {U32_MAX, U32_MAX}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.outer.width << "x" << c.outer.height << " at "
                                      << c.window_scale << " to " << c.display_scale);
    EXPECT_EQ(size_on_display(c.outer, c.window_scale, c.display_scale), c.expected);
  }
}

TEST(PopupPlacement, LogicalPositionIsThePhysicalOneOverTheTargetScale) {
  // A 540 × 132 popup last on a 1× display, placed on a 2× display at physical (2, 0).
  const Display display = work_area(2, 0, 3840, 2110, 2);
  // The size is converted first, to 1080 × 264. Then x = 2 + (3840 - 1080) / 2 = 1382 and y = 2110
  // - 264 - 48 = 1798 in physical pixels, and dividing by the scale of 2 gives (691, 899).
  // Dividing by the old display's scale of 1 would place the popup twice as far out.
  const auto position = popup_position(PlacementAnchor::BottomCentre, display, {540, 132}, 1);
  ASSERT_TRUE(position);
  EXPECT_EQ(*position, (platform::LogicalPosition{691, 899}));

  // No logical position can be had by dividing by these scales, so the caller gets none, whereas
  // anchored_position still answers for a negative or NaN scale.
  for (double unusable : {0.0, -2.0, NaN, std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(
        popup_position(PlacementAnchor::TopRight, work_area(0, 0, 100, 100, unusable), {10, 10}, 1))
        << unusable;
  }
}

// The accepted form of a task id, used both inside preview URLs and as the base for the malformed
// ids further down.
const std::string TASK = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The query must consist of exactly one pair, compared after decoding, so "d%69smiss" is "dismiss"
// and "%2D" is a hyphen. Empty pairs are skipped. The plus in "created+" decodes to a trailing
// space and no longer matches, and case matters. A fragment disqualifies the URL even when nothing
// follows the hash sign.
TEST(DesktopActions, Capture) {
  const std::string page = service("/desktop/quick-capture");
  struct Case {
    std::string url;
    std::optional<CaptureAction> action;
  };
  const Case cases[] = {
      {page + "?desktop-capture=created", CaptureAction::Created},
      {page + "?desktop-capture=dismiss", CaptureAction::Dismiss},
      {page + "?desktop-capture=d%69smiss", CaptureAction::Dismiss},
      {page + "?desktop%2Dcapture=created", CaptureAction::Created},
      {page + "?&&desktop-capture=created&", CaptureAction::Created},
      {"https://" + service_domain() + ":443/desktop/quick-capture?desktop-capture=created",
       CaptureAction::Created},
      {page + "?desktop-capture=dismiss&source=esc", std::nullopt},
      {page + "?desktop-capture=dismiss#", std::nullopt},
      {page + "?desktop-capture=dismiss#top", std::nullopt},
      {service_subdomain("www", "/desktop/quick-capture?desktop-capture=dismiss"), std::nullopt},
      {"http://" + service_domain() + "/desktop/quick-capture?desktop-capture=dismiss",
       std::nullopt},
      {"https://me@" + service_domain() + "/desktop/quick-capture?desktop-capture=dismiss",
       std::nullopt},
      {page + "/?desktop-capture=dismiss", std::nullopt},
      {service("/desktop/task-preview?desktop-capture=dismiss"), std::nullopt},
      {page + "?desktop-capture=DISMISS", std::nullopt},
      {page + "?desktop-capture=created+", std::nullopt},
      {page + "?desktop-capture", std::nullopt},
      {page + "?desktop-preview=dismiss", std::nullopt},
      {page, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(capture_action(parsed(c.url)), c.action);
  }
}

// open-task needs its id as the second and last pair, and the other actions take no further pair
// at all. With the pairs swapped, or the id in capitals or braces, the URL is no action rather
// than an open-task without an id.
TEST(DesktopActions, Preview) {
  const std::string page = service("/desktop/task-preview");
  using Kind = PreviewAction::Kind;
  // An empty kind stands for a URL that is no action; task stays empty for each action other than
  // open-task.
  struct Case {
    std::string url;
    std::optional<Kind> kind;
    std::string task = {};
  };
  const Case cases[] = {
      {page + "?desktop-preview=dismiss", Kind::Dismiss},
      {page + "?desktop-preview=open-main", Kind::OpenMain},
      {page + "?desktop-preview=compact", Kind::Compact},
      {page + "?desktop-preview=expanded", Kind::Expanded},
      {page + "?desktop-preview=open-task&task=" + TASK, Kind::OpenTask, TASK},
      {page + "?desktop-preview=open-task&task=0F8FAD5B-D9CB-469F-A165-70867728950E", {}},
      {page + "?desktop-preview=open-task&task=%7B" + TASK + "%7D", {}},
      {page + "?desktop-preview=open-task", {}},
      {page + "?desktop-preview=open-task&task=" + TASK + "&x=1", {}},
      {page + "?task=" + TASK + "&desktop-preview=open-task", {}},
      {page + "?desktop-preview=open-task&id=" + TASK, {}},
      {page + "?desktop-preview=compact&task=" + TASK, {}},
      {page + "?desktop-preview=expanded#", {}},
      {service_subdomain("www", "/desktop/task-preview?desktop-preview=dismiss"), {}},
      {page + "?desktop-preview=close", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto action = preview_action(parsed(c.url));
    // This has to be an ASSERT: the lines below dereference both optionals, which is only valid
    // when both hold a value.
    ASSERT_EQ(action.has_value(), c.kind.has_value());
    if (!action) continue;
    EXPECT_EQ(action->kind, *c.kind);
    EXPECT_EQ(action->task_id, c.task);
  }
}

// The href is decoded before it is checked, so "/%5Cevil.example/" is refused as a slash followed
// by a backslash, and "%0A" as a line feed. Like the task id of a preview, it must come second,
// and only "open" may carry it.
TEST(DesktopActions, Notify) {
  const std::string page = service("/desktop/notify");
  using Kind = NotifyAction::Kind;
  struct Case {
    std::string url;
    std::optional<Kind> kind;
    std::string href = {};
  };
  // A path with its own query must arrive encoded: "%3Fd%3D7%26tab%3Da" becomes "?d=7&tab=a",
  // while a raw ampersand would start a third pair and make the whole URL no action.
  const Case cases[] = {
      {page + "?desktop-notify=show", Kind::Show},
      {page + "?desktop-notify=dismiss", Kind::Dismiss},
      {page + "?desktop-notify=open&href=/me/tasks", Kind::Open, "/me/tasks"},
      {page + "?desktop-notify=open&href=%2Fme%2Ftasks%3Fd%3D7%26tab%3Da", Kind::Open,
       "/me/tasks?d=7&tab=a"},
      {page + "?desktop-notify=open&href=/", Kind::Open, "/"},
      {page + "?href=/me/tasks&desktop-notify=open", {}},
      {page + "?desktop-notify=open&href=//evil.example/", {}},
      {page + "?desktop-notify=open&href=/%5Cevil.example/", {}},
      {page + "?desktop-notify=open&href=/me%0A", {}},
      {page + "?desktop-notify=open&href=me/tasks", {}},
      {page + "?desktop-notify=open&href=", {}},
      {page + "?desktop-notify=open", {}},
      {page + "?desktop-notify=show&href=/me", {}},
      {page + "?desktop-notify=open&href=/me&x=1", {}},
      {page + "?desktop-notify=show#card", {}},
      {service_subdomain("www", "/desktop/notify?desktop-notify=show"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto action = notify_action(parsed(c.url));
    // A mismatch ends the test here, before either optional is dereferenced.
    ASSERT_EQ(action.has_value(), c.kind.has_value());
    if (!action) continue;
    EXPECT_EQ(action->kind, *c.kind);
    EXPECT_EQ(action->href, c.href);
  }
}

// The form is fixed at 36 characters, with hyphens after the 8th, 12th, 16th and 20th hexadecimal
// digit and no capitals.
TEST(DesktopActions, TaskIdIsACanonicalLowerCaseUuid) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The all-zero id passes, so only the shape is checked and not the version digits. The id that
  // ends in a hyphen has the right length and the right number of hyphens, which shows that their
  // positions are checked too.
  const Case cases[] = {
      {TASK, true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950E", false},
      {"{" + TASK + "}", false},
      {"0f8fad5bd9cb469fa16570867728950e", false},
      {TASK.substr(1), false},
      {TASK + "0", false},
      {"0f8fad5b-d9cb-469f-a16570867728950e-", false},
      {"0f8fad5g-d9cb-469f-a165-70867728950e", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_task_id(c.text), c.valid) << c.text;
  }
}

// Both composers need "new" to be exactly 1 on the service's own origin. The path /me with
// intent=request is the request composer. The path /me/tasks is the task composer unless the
// intent is request, in which case the URL is neither; another intent does no harm.
TEST(QuickComposer, WhichComposerAUrlShows) {
  struct Case {
    std::string url;
    bool request;
    bool task;
  };
  // Unlike the desktop actions above, these checks accept extra parameters, any order and a
  // fragment, but a trailing slash on the path still fails.
  const Case cases[] = {
      {service("/me?new=1&intent=request"), true, false},
      {service("/me?intent=request&new=1&draft=7"), true, false},
      {service("/me?new=1&intent=request#compose"), true, false},
      {service("/me?new=1"), false, false},
      {service("/me?new=true&intent=request"), false, false},
      {service("/me/?new=1&intent=request"), false, false},
      {service("/me/tasks?new=1"), false, true},
      {service("/me/tasks?list=today&new=1&intent=other"), false, true},
      {service("/me/tasks?new=1&intent=request"), false, false},
      {service("/me/tasks"), false, false},
      {service_subdomain("www", "/me?new=1&intent=request"), false, false},
      {service_subdomain("www", "/me/tasks?new=1"), false, false},
      {"https://example.org/me/tasks?new=1", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const url::Url url = parsed(c.url);
    // Both checks run on each URL, so a case also shows that one composer is not taken for the
    // other.
    EXPECT_EQ(is_request_composer_url(url), c.request);
    EXPECT_EQ(is_task_composer_url(url), c.task);
  }
}

}  // namespace
}  // namespace velarto::testing
