/*
 * Draws tree nodes in ImGui frames and checks their open state, the extent of their header and the
 * colour and place of the arrow. Nodes without the framed flag get the custom look, while framed
 * ones are compared with ImGui's own behaviour. An open node has to be closed with TreePop in the
 * same frame, or ImGui's id and indent stacks stay unbalanced.
 */
#include "debugview/tree_node.h"

#include <gtest/gtest.h>

#include "debugview/widget_frame.h"

namespace Zelk::DebugView {
namespace {

using TreeNodeTest = WidgetFrame;

TEST_F(TreeNodeTest, AnOpenNodeFillsItsRowAndDrawsARedArrowAtTheRightEnd) {
  bool open = false;
  ImRect arrow;
  bool has_arrow = false;
  ImRect header;
  ImRect row;
  Frame([&] {
    ImDrawList* list = DrawList();
    const int first = list->VtxBuffer.Size;
    open = TreeNodeOpen("node");
    row = LastItem();
    // GetColorU32 also applies the style's alpha, so the searched colour is formed as ImGui forms
    // its own draw colours.
    has_arrow = BoxOfColour(list, first, ImGui::GetColorU32(ImVec4(0.98f, 0.0f, 0.08f, 1.0f)), &arrow);
    BoxOfColour(list, first, ImGui::GetColorU32(ImGuiCol_Header), &header);
    if (open) ImGui::TreePop();
  });
  EXPECT_TRUE(open) << "open by default";
  ASSERT_TRUE(has_arrow);
  const ImGuiWindow* window = ImGui::FindWindowByName("Test");
  EXPECT_FLOAT_EQ(header.Min.x, window->WorkRect.Min.x);
  EXPECT_FLOAT_EQ(header.Max.x, window->WorkRect.Max.x) << "the whole row is filled";
  // The arrow has to lie within a square of the row's height at the right end, with one pixel of
  // tolerance.
  EXPECT_GT(arrow.Min.x, window->WorkRect.Max.x - row.GetHeight() - 1.0f);
  EXPECT_LT(arrow.Max.x, window->WorkRect.Max.x);
}

TEST_F(TreeNodeTest, AClickClosesTheNodeAndTheArrowTakesTheTextColour) {
  bool open = true;
  ImRect row;
  bool red = true;
  auto body = [&] {
    ImDrawList* list = DrawList();
    const int first = list->VtxBuffer.Size;
    open = TreeNodeOpen("node");
    row = LastItem();
    ImRect box;
    red = BoxOfColour(list, first, ImGui::GetColorU32(ImVec4(0.98f, 0.0f, 0.08f, 1.0f)), &box);
    if (open) ImGui::TreePop();
  };
  Frame(body);
  Click(row.GetCenter(), body);
  EXPECT_FALSE(open);
  // The search for the same red now fails, as the closed node draws its arrow in another colour.
  EXPECT_FALSE(red);
}

TEST_F(TreeNodeTest, FramedNodesAreImGuisOwn) {
  bool ours = false;
  bool theirs = false;
  ImRect our_rect;
  ImRect their_rect;
  Frame([&] {
    const ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_Framed | ImGuiTreeNodeFlags_DefaultOpen;
    // Both nodes share label and flags but have different ids, so their open states are kept apart
    // and just the drawing code differs.
    ours = TreeNodeEx(ImGui::GetID("a"), flags, "same");
    our_rect = LastItem();
    if (ours) ImGui::TreePop();
    theirs = ImGui::TreeNodeBehavior(ImGui::GetID("b"), flags, "same");
    their_rect = LastItem();
    if (theirs) ImGui::TreePop();
  });
  EXPECT_EQ(ours, theirs);
  EXPECT_FLOAT_EQ(our_rect.GetWidth(), their_rect.GetWidth());
  EXPECT_FLOAT_EQ(our_rect.GetHeight(), their_rect.GetHeight());
}

}  // namespace
}  // namespace Zelk::DebugView
