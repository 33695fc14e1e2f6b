/*
 * Checks which entries of the engine's context menu are kept and which label each one gets.
 * kept_menu_entries takes the offered entries and whether the target is editable, and returns the
 * kept ones in one fixed order. edit_menu_label then gives the app's text for the four editing
 * entries.
 */
#include "shell/edit_menu.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillet::shell {
namespace {

using E = EngineEntry;

struct Case {
  const char* name;
  std::vector<E> offered;
  bool editable;
  std::vector<E> kept;
};

TEST(EditMenu, KeepsOnlyTheEditingEntriesOfAnEditableField) {
  // Separators are placed anew and not carried over: the text field case is offered four and
  // expects one, between Select All and the input method entries. With kUnicode alone there is
  // nothing to separate, so none is expected.
  const std::vector<Case> cases = {
      // What the engine offers over an empty part of a page: Back, Forward, Stop, Reload.
      {"page background", {E::kOther, E::kOther, E::kOther, E::kOther}, false, {}},
      {"selected text outside a field", {E::kCopy, E::kSeparator, E::kOther}, false, {}},
      {"link", {E::kOther, E::kOther, E::kCopy}, false, {}},
      {"text field",
       {E::kOther, E::kSeparator, E::kCut, E::kCopy, E::kPaste, E::kOther, E::kSeparator,
        E::kSelectAll, E::kSeparator, E::kInputMethods, E::kUnicode, E::kSeparator, E::kOther},
       true,
       {E::kCut, E::kCopy, E::kPaste, E::kSelectAll, E::kSeparator, E::kInputMethods, E::kUnicode}},
      {"spelling guesses and inspect go",
       {E::kOther, E::kOther, E::kPaste, E::kOther},
       true,
       {E::kPaste}},
      {"engine order does not matter",
       {E::kSelectAll, E::kPaste, E::kCopy, E::kCut},
       true,
       {E::kCut, E::kCopy, E::kPaste, E::kSelectAll}},
      {"input method alone, no leading separator",
       {E::kSeparator, E::kUnicode},
       true,
       {E::kUnicode}},
      {"field with nothing to keep", {E::kOther, E::kSeparator}, true, {}},
      {"nothing offered", {}, true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kept_menu_entries(c.offered, c.editable), c.kept) << c.name;
  }
}

TEST(EditMenu, EditingEntriesTakeTheAppsLabelsAndTheInputMethodKeepsItsOwn) {
  // The labels go by position: cut, copy, paste, select all.
  const EditMenuLabels ko{"잘라내기", "복사", "붙여넣기", "모두 선택"};
  EXPECT_EQ(edit_menu_label(E::kCut, ko), "잘라내기");
  EXPECT_EQ(edit_menu_label(E::kCopy, ko), "복사");
  EXPECT_EQ(edit_menu_label(E::kPaste, ko), "붙여넣기");
  EXPECT_EQ(edit_menu_label(E::kSelectAll, ko), "모두 선택");
  // EditMenuLabels holds no text for these two entries, so the empty result stands for no
  // replacement label.
  EXPECT_EQ(edit_menu_label(E::kInputMethods, ko), "");
  EXPECT_EQ(edit_menu_label(E::kUnicode, ko), "");
}

}  // namespace
}  // namespace quillet::shell
