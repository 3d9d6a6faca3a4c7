/*
 * Gives tree-list tests a shown control with three 100-pixel columns and a listener they can
 * script. The recorder is attached before the control is created, so early notifications are
 * logged too. It answers from a map by code, with 0 where a test set nothing.
 */
#pragma once

#include "kadkit/tests/TestApplication.h"
#include "kadkit/ui/TreeListCtrl.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

// Logs what a tree-list control tells its parent and answers as told.
class TreeListRecorder : public CTreeListListener {
public:
    int OnTreeListNotify(const TLNOTIFY& n) override
    {
        log.emplace_back(n.code, n.item);
        columns.push_back(n.column);
        const auto it = answers.find(n.code);
        return it == answers.end() ? 0 : it->second;
    }
    int OnTreeListDrop(const TLDROPNOTIFY& n) override
    {
        // Drop notifications add no column, so after a drag the log and the columns differ in
        // length.
        log.emplace_back(n.code, n.item);
        const auto it = answers.find(n.code);
        return it == answers.end() ? 0 : it->second;
    }
    int Count(int code) const
    {
        int n = 0;
        for (const auto& entry : log)
            n += entry.first == code ? 1 : 0;
        return n;
    }

    std::vector<std::pair<int, CTreeListItem*>> log;
    std::vector<int> columns;
    std::map<int, int> answers;
};

// A control with three columns, shown, with a recorder as its parent.
class TreeListTest : public ::testing::Test, WithApplication {
protected:
    void SetUp() override
    {
        list.SetListener(&recorder);
        list.Create(false, QRect(0, 0, 400, 300), nullptr, 7);
        for (const char* caption : {"Name", "Value", "Unit"})
            list.InsertColumn(caption, 0x104144, 100);
        list.show();
    }

    // Declared before the control and so destroyed after it, which keeps the listener alive for
    // the control's whole life.
    TreeListRecorder recorder;
    CTreeListCtrl list;
};
