#pragma once
// What the frame tests build the main frame on: the platform's doubles, settings in memory, a
// reversible password protector and a document of their own, and the steps start-up takes to
// create and show the frame.

#include "app/CMainFrame.h"
#include "editor/CPyrelok32Doc.h"
#include "settings/MemorySettingsStore.h"
#include "tests/support/FakeProtector.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>
#include <memory>

struct FrameDoubles {
    FakePlatform fakes;
    MemorySettingsStore store;
    FakeProtector protector;
    CPyrelok32Doc document;

    // The frame's context over these, with a Wine prefix that does not exist; the screen and the
    // application's commands are left to the test.
    FrameContext context() {
        FrameContext context;
        context.editor.document = &document;
        context.editor.store = &store;
        context.editor.passwordProtector = &protector;
        context.editor.services = fakes.services();
        context.editor.winePrefix = "/nonexistent/wine-prefix";
        return context;
    }
};

// The frame created (its PreCreateWindow and OnCreate), not yet fitted to the form nor shown.
inline std::unique_ptr<CMainFrame> CreatedFrame(FrameContext context) {
    auto frame = std::make_unique<CMainFrame>(std::move(context));
    EXPECT_TRUE(frame->PreCreateWindow());
    EXPECT_EQ(frame->OnCreate(), 0);
    return frame;
}

// The frame as start-up leaves it: created, fitted to the form and shown.
inline std::unique_ptr<CMainFrame> ShownFrame(FrameContext context) {
    auto frame = CreatedFrame(std::move(context));
    frame->GetActiveView()->OnInitialUpdate();
    frame->show();
    return frame;
}
