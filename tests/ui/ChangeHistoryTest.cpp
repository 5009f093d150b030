// SPDX-License-Identifier: GPL-3.0-or-later
// The undo history on its own, without windows.

#include "ui/ChangeHistory.h"

#include <gtest/gtest.h>

#include <map>

namespace tr640 {
namespace {

// A program left running for weeks keeps only its newest steps: undoing
// everything takes back those, and the oldest ones are gone for good.
TEST(ChangeHistoryTest, KeepsItsNewestStepsOnly) {
    std::map<int, std::int32_t> unit;
    ChangeHistory history([&](int address, std::int32_t value) { unit[address] = value; }, {});
    constexpr int kAddress = 0x0101;
    const int actions = ChangeHistory::kUndoLimit + 5;
    for (int n = 0; n < actions; ++n) {
        history.NewAction();
        history.Record(kAddress, n, n + 1);
    }
    EXPECT_EQ(history.Stack().count(), ChangeHistory::kUndoLimit);
    while (history.Stack().canUndo()) history.Stack().undo();
    EXPECT_EQ(unit[kAddress], actions - ChangeHistory::kUndoLimit);
}

}  // namespace
}  // namespace tr640
