// The outline's tree alone: numbers, rows, selection and its events, errors,
// keys and the text form.
#include "components/controls/OutlineTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win16/Input.h"

using ctl::EOutlineError;
using ctl::TMOKOutlineNode;
using ctl::TOutlineTree;

namespace {

// Walks the tree and checks what every change must keep: pre-order numbers
// 1..n, expanded counts, rows and nodes agreeing.
int32_t CountFrom(const TMOKOutlineNode* n) {
  // Rows below n, worked out afresh from the Expanded flags so that the tree's stored counts are
  // checked against something independent. n's own flag is not looked at: collapsed B with two
  // children still gives 2, while its parent counts B as one row.
  int32_t c = 0;
  for (int i = 0; i < n->ChildCount(); ++i) {
    const TMOKOutlineNode* k = n->Child(i);
    c += 1 + (k->Expanded() ? CountFrom(k) : 0);
  }
  return c;
}

// A failed ASSERT leaves only this function, not the calling test. The explicit stack yields
// pre-order, because children are pushed last to first and the first one is popped next.
void CheckTree(TOutlineTree& t) {
  int32_t next = 1;
  std::vector<const TMOKOutlineNode*> stack;
  const TMOKOutlineNode* root = t.Root();
  for (int i = root->ChildCount() - 1; i >= 0; --i) stack.push_back(root->Child(i));
  while (!stack.empty()) {
    const TMOKOutlineNode* n = stack.back();
    stack.pop_back();
    ASSERT_EQ(n->Index(), next) << n->Text();
    ASSERT_EQ(&t.Items(next), n);
    ++next;
    ASSERT_EQ(n->ExpandedCount(), CountFrom(n)) << n->Text();
    if (n->IsVisible()) {
      ASSERT_EQ(t.NodeAtRow(t.RowOfNode(n)), n) << n->Text();
    } else {
      ASSERT_EQ(t.RowOfNode(n), -1);
    }
    for (int i = n->ChildCount() - 1; i >= 0; --i) stack.push_back(n->Child(i));
  }
  ASSERT_EQ(t.ItemCount(), next - 1);
  ASSERT_EQ(t.RowCount(), CountFrom(root));
}

// A, B (with B1, B2), C.
void Fill(TOutlineTree& t) {
  // Index 0 stands for the top level. The resulting numbers, which the tests below use as
  // literals, are A 1, B 2, B1 3, B2 4, C 5.
  t.Add(0, "A");
  const int32_t b = t.Add(0, "B");
  t.AddChild(b, "B1");
  t.AddChild(b, "B2");
  t.Add(0, "C");
}

// Code of the EOutlineError that f raises, or 0 if it returns normally; an exception of another
// type passes through to the test.
int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EOutlineError& e) {
    return e.code();
  }
  return 0;
}

// Counts beeps while it lives and puts the previous hook back at its end. The hook captures this,
// so the counter must stay where it was built and not be copied.
struct BeepCounter {
  int beeps = 0;
  win16::BeepHook old;
  BeepCounter() {
    old = win16::SetMessageBeepHook([this](unsigned) { ++beeps; });
  }
  ~BeepCounter() { win16::SetMessageBeepHook(old); }
};

}  // namespace

TEST(OutlineTree, NumbersInPreOrderAndRowsOfExpandedNodes) {
  TOutlineTree t;
  Fill(t);
  EXPECT_EQ(t.ItemCount(), 5);
  EXPECT_EQ(t.Items(1).Text(), "A");
  EXPECT_EQ(t.Items(3).Text(), "B1");
  EXPECT_EQ(t.Items(4).Text(), "B2");
  EXPECT_EQ(t.Items(5).Text(), "C");
  EXPECT_EQ(t.Items(4).Level(), 2);
  EXPECT_EQ(t.Items(4).Parent(), &t.Items(2));
  // collapsed: the children keep their numbers but have no row
  EXPECT_EQ(t.RowCount(), 3);
  EXPECT_EQ(t.RowOfNode(&t.Items(3)), -1);
  EXPECT_EQ(t.NodeAtRow(2)->Text(), "C");
  CheckTree(t);
  t.Items(2).Expand();
  EXPECT_EQ(t.RowCount(), 5);
  EXPECT_EQ(t.NodeAtRow(2)->Text(), "B1");
  EXPECT_EQ(t.Items(2).ExpandedCount(), 2);
  CheckTree(t);
  // inserting before B renumbers what follows
  EXPECT_EQ(t.Insert(2, "X"), 2);
  EXPECT_EQ(t.Items(3).Text(), "B");
  EXPECT_EQ(t.Items(6).Text(), "C");
  CheckTree(t);
  // B goes with its two children: six nodes become three and C moves from 6 to 3.
  t.Delete(3);
  EXPECT_EQ(t.ItemCount(), 3);
  EXPECT_EQ(t.Items(3).Text(), "C");
  CheckTree(t);
}

TEST(OutlineTree, ExpandedCountsFollowDeepChanges) {
  TOutlineTree t;
  const int32_t a = t.Add(0, "A");
  const int32_t a1 = t.AddChild(a, "A1");
  t.AddChild(a1, "A11");
  t.AddChild(a1, "A12");
  t.Add(0, "B");
  t.FullExpand();
  EXPECT_EQ(t.RowCount(), 5);
  CheckTree(t);
  // a child added under an expanded chain adds a row everywhere up
  t.AddChild(a1, "A13");
  EXPECT_EQ(t.RowCount(), 6);
  CheckTree(t);
  // collapsing A collapses A1 without a row of its own left
  t.Items(a).Collapse();
  EXPECT_FALSE(t.Items(a1).Expanded());
  EXPECT_EQ(t.RowCount(), 2);
  CheckTree(t);
  // a child added under the collapsed chain adds no row
  t.AddChild(a1, "A14");
  EXPECT_EQ(t.RowCount(), 2);
  CheckTree(t);
  t.Items(a).Expand();
  EXPECT_EQ(t.RowCount(), 3);  // A1 is still collapsed
  t.FullCollapse();
  EXPECT_EQ(t.RowCount(), 2);
  CheckTree(t);
}

TEST(OutlineTree, SelectionAndItsEvents) {
  TOutlineTree t;
  std::vector<int32_t> changes;
  t.OnChange = [&](int32_t i) { changes.push_back(i); };
  // On an empty tree 0 is refused as a selection, though reading gives 0; once there are nodes,
  // setting 0 picks the first one.
  EXPECT_EQ(ErrorOf([&] { t.SetSelectedItem(0); }), ctl::kOutlineInvalidSelection);
  EXPECT_EQ(t.SelectedItem(), 0);
  Fill(t);
  EXPECT_TRUE(changes.empty());  // nothing selected yet: no OnChange
  t.SetSelectedItem(0);
  EXPECT_EQ(changes, std::vector<int32_t>{1});
  // a hidden node gives way to its visible ancestor
  t.SetSelectedItem(3);
  EXPECT_EQ(t.SelectedItem(), 2);
  EXPECT_EQ(t.CurrentRow(), 1);
  EXPECT_EQ(changes.back(), 2);
  // the same value again fires again
  changes.clear();
  t.SetSelectedItem(2);
  EXPECT_EQ(changes, std::vector<int32_t>{2});
  // every change of the tree outside an update sets the selection again
  changes.clear();
  t.Add(0, "D");
  t.Items(2).Expand();
  t.Items(2).Collapse();
  t.Delete(6);
  EXPECT_EQ(changes, (std::vector<int32_t>{2, 2, 2, 2}));
  // inside an update the selection cannot be set
  t.BeginUpdate();
  // Ignored without an error, so the selection is still 2 after EndUpdate.
  t.SetSelectedItem(5);
  t.EndUpdate();
  EXPECT_EQ(t.SelectedItem(), 2);
  EXPECT_EQ(ErrorOf([&] { t.SetSelectedItem(-1); }), ctl::kOutlineInvalidSelection);
  EXPECT_EQ(ErrorOf([&] { t.SetSelectedItem(99); }), ctl::kOutlineIndexNotFound);
  // Clear makes the root current: no OnChange
  changes.clear();
  t.Clear();
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(t.SelectedItem(), 0);
}

TEST(OutlineTree, ReadingTheSelectionTakesTheNodeOnTheRow) {
  TOutlineTree t;
  Fill(t);
  // With B collapsed, row 2 holds C, item 5. Only the row is moved here; the next read of
  // SelectedItem must answer from it.
  t.RowMoved(2);  // a press on row 2, no OnChange
  EXPECT_EQ(t.SelectedItem(), 5);
  // collapsing hides the current node: it gives way to its ancestor
  t.Items(2).Expand();
  t.SetSelectedItem(4);
  t.Items(2).Collapse();
  EXPECT_EQ(t.SelectedItem(), 2);
}

TEST(OutlineTree, DeletingTheCurrentNodeSelectsWhatNowStandsOnItsRow) {
  struct Case {
    const char* what;
    int32_t select, remove;
    const char* expected;
  };
  // With B expanded the rows are A, B, B1, B2, C. Deleting B1 brings B2 onto its row, but a last
  // child gives way to its previous sibling: without B2, C stands on row 3 and B1 is selected all
  // the same. Without C it is B, its sibling, not B2 on the row above.
  const Case cases[] = {
      {"followed by a sibling", 3, 3, "B2"},
      {"last child", 4, 4, "B1"},
      {"a top-level node", 1, 1, "B"},
      {"the last node: the new last child", 5, 5, "B"},
      {"parent of the current node", 4, 2, "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOutlineTree t;
    Fill(t);
    t.Items(2).Expand();
    t.SetSelectedItem(c.select);
    t.Delete(c.remove);
    EXPECT_EQ(t.Items(t.SelectedItem()).Text(), c.expected);
    CheckTree(t);
  }
  // the only child: the parent, which is collapsed with OnCollapse
  TOutlineTree t;
  std::vector<int32_t> collapsed;
  t.OnCollapse = [&](int32_t i) { collapsed.push_back(i); };
  const int32_t a = t.Add(0, "A");
  t.AddChild(a, "A1");
  // Expanded so that A1 can be selected. Its removal leaves A without children, and A must not
  // stay expanded: it is collapsed and OnCollapse reports index 1.
  t.Items(a).Expand();
  t.SetSelectedItem(2);
  t.Delete(2);
  EXPECT_EQ(t.SelectedItem(), 1);
  EXPECT_FALSE(t.Items(1).Expanded());
  EXPECT_EQ(collapsed, std::vector<int32_t>{1});
  CheckTree(t);
}

TEST(OutlineTree, EveryErrorLeavesTheTreeAsItWas) {
  struct Case {
    const char* what;
    std::function<void(TOutlineTree&)> call;
    int code;
  };
  // The code depends on the call as well as on the value: -1 is an index not found for Items, but
  // an invalid index for AddObject and InsertObject. 9 lies beyond the six nodes built below.
  const Case cases[] = {
      {"Items(0)", [](TOutlineTree& t) { t.Items(0); }, ctl::kOutlineInvalidIndex},
      {"Items(9)", [](TOutlineTree& t) { t.Items(9); }, ctl::kOutlineIndexNotFound},
      {"Items(-1)", [](TOutlineTree& t) { t.Items(-1); }, ctl::kOutlineIndexNotFound},
      {"AddObject(-1)", [](TOutlineTree& t) { t.AddObject(-1, "x"); }, ctl::kOutlineInvalidIndex},
      {"AddObject(9)", [](TOutlineTree& t) { t.AddObject(9, "x"); }, ctl::kOutlineIndexNotFound},
      {"AddChildObject(9)", [](TOutlineTree& t) { t.AddChildObject(9, "x"); }, ctl::kOutlineIndexNotFound},
      {"InsertObject(-1)", [](TOutlineTree& t) { t.InsertObject(-1, "x"); }, ctl::kOutlineInvalidIndex},
      {"InsertObject(9)", [](TOutlineTree& t) { t.InsertObject(9, "x"); }, ctl::kOutlineIndexNotFound},
      {"Delete(0)", [](TOutlineTree& t) { t.Delete(0); }, ctl::kOutlineInvalidIndex},
      {"Delete(9)", [](TOutlineTree& t) { t.Delete(9); }, ctl::kOutlineIndexNotFound},
      {"expand under a collapsed parent", [](TOutlineTree& t) { t.Items(3).Expand(); }, ctl::kOutlineParentCollapsed},
      {"select -5", [](TOutlineTree& t) { t.SetSelectedItem(-5); }, ctl::kOutlineInvalidSelection},
      {"Lines.Add two levels down", [](TOutlineTree& t) { t.Lines().Add("\t\t\tX"); }, ctl::kOutlineFileLoad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOutlineTree t;
    Fill(t);
    t.AddChild(3, "B1a");  // B1 has a child, B collapsed
    t.SetSelectedItem(2);
    const std::string before = t.Text();
    const int32_t rows = t.RowCount();
    EXPECT_EQ(ErrorOf([&] { c.call(t); }), c.code);
    EXPECT_EQ(t.Text(), before);
    EXPECT_EQ(t.RowCount(), rows);
    EXPECT_EQ(t.SelectedItem(), 2);
    CheckTree(t);
  }
}

TEST(OutlineTree, DepthIsLimited) {
  TOutlineTree t;
  // Index 0 makes the first AddChild a top-level node; every further one hangs below the last, so
  // idx ends at the node on level 256.
  int32_t idx = 0;
  t.BeginUpdate();
  for (int level = 1; level <= 256; ++level) idx = t.AddChild(idx, "n");
  t.EndUpdate();
  EXPECT_EQ(t.Items(idx).Level(), 256);
  const int32_t count = t.ItemCount();
  EXPECT_EQ(ErrorOf([&] { t.AddChild(idx, "deeper"); }), ctl::kOutlineMaxLevels);
  EXPECT_EQ(ErrorOf([&] { t.Add(idx, "sibling"); }), 0);  // its parent is at level 255
  EXPECT_EQ(t.ItemCount(), count + 1);
}

TEST(OutlineTree, UpdatesNumberOnceAndEndUpdateRecounts) {
  TOutlineTree t;
  std::vector<int32_t> changes;
  t.OnChange = [&](int32_t i) { changes.push_back(i); };
  Fill(t);
  t.SetSelectedItem(5);
  changes.clear();
  t.BeginUpdate();
  t.BeginUpdate();
  // The selection follows the node, not the number: two nodes placed ahead of C must not leave the
  // selection on whatever is now item 5.
  t.Insert(1, "first");      // not at the end: numbers are stale for now
  t.AddChild(1, "first.1");  // numbers come right on the lookup
  t.EndUpdate();
  EXPECT_TRUE(changes.empty());
  t.EndUpdate();
  EXPECT_EQ(changes, std::vector<int32_t>{7});  // C moved from 5 to 7
  EXPECT_EQ(t.Items(2).Text(), "first.1");
  CheckTree(t);
}

TEST(OutlineTree, HandlersMayChangeTheTreeFromOnChange) {
  TOutlineTree t;
  Fill(t);
  int added = 0;
  t.OnChange = [&](int32_t i) {
    // AddChild fires OnChange again, so the handler re-enters itself; the limit of three ends
    // this.
    if (added < 3) {
      ++added;
      t.AddChild(1, "from handler");
      CheckTree(t);
    }
  };
  t.SetSelectedItem(5);
  t.Items(1).Expand();
  EXPECT_EQ(added, 3);
  CheckTree(t);
  // Three children under A have pushed C from 5 to 8, and it is still the selected node.
  EXPECT_EQ(t.Items(t.SelectedItem()).Text(), "C");
  // a handler of OnExpand that fills the node's children as it opens
  TOutlineTree lazy;
  const int32_t root = lazy.Add(0, "lazy");
  lazy.AddChild(root, "placeholder");
  lazy.OnExpand = [&](int32_t i) {
    // In pre-order the first child is numbered right after its parent, so i + 1 is the
    // placeholder.
    lazy.Delete(i + 1);  // collapses the node: it has no children for a moment
    lazy.AddChild(i, "x");
    lazy.AddChild(i, "y");
  };
  lazy.Items(root).Expand();
  // lazy, x and y: the node must end up expanded even though the handler's Delete collapsed it on
  // the way.
  EXPECT_EQ(lazy.RowCount(), 3);
  CheckTree(lazy);
}

TEST(OutlineTree, Keys) {
  using K = TOutlineTree::TKey;
  // start is an item number, with C1 added as 6. Right on collapsed C only beeps, although C1
  // exists; End stops at C, because C1 has no row.
  struct Case {
    const char* what;
    int32_t start;
    K key;
    const char* expected;
    int beeps;
  };
  // A, B (B1, B2 expanded), C (C1 collapsed)
  const Case cases[] = {
      {"Home", 4, K::Home, "A", 0},
      {"End", 1, K::End, "C", 0},
      {"Left on a child", 4, K::Left, "B", 0},
      {"Left on a top-level node beeps", 2, K::Left, "B", 1},
      {"Right into the expanded node", 2, K::Right, "B1", 0},
      {"Right on a collapsed node beeps", 5, K::Right, "C", 1},
      {"Right on a leaf beeps", 1, K::Right, "A", 1},
      {"Ctrl+Up", 4, K::CtrlUp, "B1", 0},
      {"Ctrl+Up on the first child beeps", 3, K::CtrlUp, "B1", 1},
      {"Ctrl+Down", 1, K::CtrlDown, "B", 0},
      {"Ctrl+Down on the last sibling beeps", 5, K::CtrlDown, "C", 1},
      {"Enter collapses", 2, K::Enter, "B", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOutlineTree t;
    Fill(t);
    t.AddChild(5, "C1");
    t.Items(2).Expand();
    t.SetSelectedItem(c.start);
    // Created after the setup so that only the key's own beeps count.
    BeepCounter beep;
    t.KeyDown(c.key);
    EXPECT_EQ(t.Items(t.SelectedItem()).Text(), c.expected);
    EXPECT_EQ(beep.beeps, c.beeps);
  }
  TOutlineTree t;
  Fill(t);
  const int32_t b1 = 3;
  t.AddChild(b1, "B1a");
  t.SetSelectedItem(2);
  // '*' opens the whole branch, so B1 opens along with B and all six nodes have a row. '-' closes
  // B and B1 with it, which is why '+' afterwards brings back only B1 and B2.
  t.KeyChar('*');
  EXPECT_TRUE(t.Items(2).Expanded());
  EXPECT_TRUE(t.Items(b1).Expanded());
  EXPECT_EQ(t.RowCount(), 6);
  t.KeyChar('-');
  EXPECT_EQ(t.RowCount(), 3);
  t.KeyChar('+');
  EXPECT_EQ(t.RowCount(), 5);  // B1 stays collapsed
  t.KeyDown(K::Enter);
  EXPECT_FALSE(t.Items(2).Expanded());
  t.KeyDown(K::CtrlMultiply);
  EXPECT_EQ(t.RowCount(), 6);
}

TEST(OutlineTree, LinesAddFollowsTheLastNode) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string text;  // Lines read back
    int error;
  };
  // The level is judged against the last node: up to two tabs more than that node has make the
  // line its child, three more fail. After "\tB", three tabs therefore read back as two, and four
  // are refused. On an empty tree one tab still means top level, and two fail.
  const Case cases[] = {
      {"a tree", {"A", "\tB", "\t\tC", "\tD", "E"}, "A\r\n\tB\r\n\t\tC\r\n\tD\r\nE\r\n", 0},
      {"three tabs after one: child of the last", {"A", "\tB", "\t\t\tC"}, "A\r\n\tB\r\n\t\tC\r\n", 0},
      {"four tabs after one", {"A", "\tB", "\t\t\t\tC"}, "A\r\n\tB\r\n", ctl::kOutlineFileLoad},
      {"a tab first: top level", {"\tA", "B"}, "A\r\nB\r\n", 0},
      {"two tabs first", {"\t\tA"}, "", ctl::kOutlineFileLoad},
      {"blanks count as tabs", {"A", " B", "  C"}, "A\r\n\tB\r\n\t\tC\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOutlineTree t;
    int error = 0;
    try {
      // Lines before the failing one stay in the tree, so the text is compared in the error cases
      // too.
      for (const auto& l : c.lines) t.Lines().Add(l);
    } catch (const EOutlineError& e) {
      error = e.code();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(t.Lines().Text(), c.text);
    CheckTree(t);
  }
}

TEST(OutlineTree, LinesAdapter) {
  TOutlineTree t;
  const int32_t a = t.Add(0, "A");
  t.AddChild(a, "B");
  ctl::TOutlineStrings& lines = t.Lines();
  ASSERT_EQ(lines.Count(), 2);
  // Lines count from 0 and items from 1: lines[1] is Items(2). The depth is given as leading tabs,
  // one less than the level.
  EXPECT_EQ(lines[0], "A");
  EXPECT_EQ(lines[1], "\tB");
  int data = 0;
  lines.SetObject(1, &data);
  EXPECT_EQ(t.Items(2).Data(), &data);
  EXPECT_EQ(lines.Objects(1), &data);
  lines.Insert(1, "X");  // before B, among its siblings
  EXPECT_EQ(lines.Text(), "A\r\n\tX\r\n\tB\r\n");
  // Takes A's children X and B along, so nothing is left.
  lines.Delete(0);
  EXPECT_EQ(lines.Count(), 0);
  lines.SetText("P\r\n\tQ\r\nR");
  EXPECT_EQ(lines.Text(), "P\r\n\tQ\r\nR\r\n");
  EXPECT_EQ(lines.AddObject("\tS", &data), 3);
  EXPECT_EQ(t.Items(4).Data(), &data);
  lines.Clear();
  EXPECT_EQ(t.ItemCount(), 0);
}

TEST(OutlineTree, StreamForm) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
    int error;
  };
  // Loading is stricter than Lines.Add: three tabs after one fail here instead of becoming a
  // child, and a tab on the first line fails once a line without one follows. A line of 300
  // characters is cut, one of 5000 raises an error. The Windows-1252 literal is split before "e"
  // because the hex escape would take it as a further digit.
  const std::string longLine(300, 'x');
  const Case cases[] = {
      {"CR LF lines", "A\r\n\tB\r\nC\r\n", "A\r\n\tB\r\nC\r\n", 0},
      {"CR alone and no end", "A\r\tB\rC", "A\r\n\tB\r\nC\r\n", 0},
      {"three tabs after one", "A\r\n\tB\r\n\t\t\tC\r\n", "A\r\n\tB\r\n", ctl::kOutlineFileLoad},
      {"a tab first, then none", "\tA\r\nB\r\n", "A\r\n", ctl::kOutlineFileLoad},
      {"two tabs first", "\t\tA\r\n", "", ctl::kOutlineFileLoad},
      {"Ctrl+Z ends the text", "A\r\nB\x1a\r\nC\r\n", "A\r\nB\r\n", 0},
      {"Windows-1252", "Gr\xf6\xdf" "e\r\n", "Größe\r\n", 0},
      {"long lines are cut to 255", longLine + "\r\n", std::string(255, 'x') + "\r\n", 0},
      {"a line beyond the buffer", "A\r\n" + std::string(5000, 'y') + "\r\n", "A\r\n", ctl::kOutlineLineTooLong},
      {"going up to the top", "A\r\n\tB\r\n\t\tC\r\nD\r\n", "A\r\n\tB\r\n\t\tC\r\nD\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOutlineTree t;
    // Must vanish in each case, also when the very first line fails: "two tabs first" ends with an
    // empty text.
    t.Add(0, "old");
    std::istringstream in(c.bytes);
    int error = 0;
    try {
      t.LoadFromStream(in);
    } catch (const EOutlineError& e) {
      error = e.code();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(t.Text(), c.text);
    CheckTree(t);
  }
  // written text reads back as the same tree
  TOutlineTree t;
  t.Lines().SetText("Größe\r\n\tB\r\n\t\tC\r\n\tD\r\nE\r\n");
  std::ostringstream out;
  t.SaveToStream(out);
  EXPECT_EQ(out.str(), "Gr\xf6\xdf" "e\r\n\tB\r\n\t\tC\r\n\tD\r\nE\r\n");
  TOutlineTree back;
  std::istringstream in(out.str());
  back.LoadFromStream(in);
  EXPECT_EQ(back.Text(), t.Text());
}

TEST(OutlineTree, IndentsOfTheStyles) {
  using S = ctl::TOutlineStyle;
  struct Case {
    S style;
    bool root;
    int indent, start;  // level 2, H 20, P 2
  };
  // At level 2 plain text starts one H in, at 20; plus/minus and picture add another H each. The
  // tree styles add an H when the root is shown. osTreeText has an indent P less than its text
  // start, 20 - 2 = 18, while osTreePictureText takes P off both, 40 - 2 = 38.
  const Case cases[] = {
      {S::osText, false, 20, 20},
      {S::osPlusMinusText, false, 40, 40},
      {S::osPictureText, false, 40, 40},
      {S::osPlusMinusPictureText, false, 60, 60},
      {S::osTreeText, false, 18, 20},
      {S::osTreeText, true, 38, 40},
      {S::osTreePictureText, false, 38, 38},
      {S::osTreePictureText, true, 58, 58},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    EXPECT_EQ(TOutlineTree::ItemIndent(c.style, 2, 20, 2, c.root), c.indent);
    EXPECT_EQ(TOutlineTree::TextStart(c.style, 2, 20, 2, c.root), c.start);
  }
  // Level 1 without the root would give 0 - 2 = -2, which is raised to 0.
  EXPECT_EQ(TOutlineTree::ItemIndent(S::osTreeText, 1, 20, 2, false), 0);  // never below 0
}
