#pragma once

#include "../../itemeditorcore/enclosure/EnclosureItemFixture.h"
#include "TestEditorServices.h"
#include "WidgetTestServices.h"

#include "itemeditor/NVLItemEnclosureViewController.h"

#include <QSignalSpy>
#include <QVBoxLayout>

#include <QTest>
#include <functional>

// An enclosure editor over the item in a shown window.
struct EnclosureEditorFixture : EnclosureItemFixture {
    TestEditorServices editorServices;
    WidgetTestServices alerts;
    std::unique_ptr<QWidget> window;

    EditorServices services() { return editorServices.services(nvl::Clock::system(), alerts); }

    void reset()
    {
        window.reset();
        EnclosureItemFixture::reset();
    }
    bool makeFeed(bool podcast, const std::function<void(NVLFeed*)>& configure = {})
    {
        window.reset();
        return EnclosureItemFixture::makeFeed(podcast, configure);
    }

    NVLItemEnclosureViewController* openEditor()
    {
        window = std::make_unique<QWidget>();
        window->resize(500, 120);
        auto* editor = new NVLItemEnclosureViewController(item, services(), *probes, window.get());
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            return nullptr;
        }
        QCoreApplication::processEvents();
        // What the test set up beforehand is no edit of the editor's.
        undo->removeAllActions();
        return editor;
    }

    // Another editor of the item, made by make over the shown window.
    template <typename Make>
    auto openWith(Make make) -> decltype(make(nullptr))
    {
        window = std::make_unique<QWidget>();
        window->resize(640, 200);
        auto* layout = new QVBoxLayout(window.get());
        auto* editor = make(window.get());
        layout->addWidget(editor);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            return nullptr;
        }
        QCoreApplication::processEvents();
        undo->removeAllActions();
        return editor;
    }

    // Waits for the running probe's result to be taken in.
    static bool waitForProbe(NVLItemEnclosureViewController* editor)
    {
        QSignalSpy finished(&editor->editor(), &EnclosureEditor::fetchFinished);
        if (!editor->isFetchInProgress()) {
            return false;
        }
        const bool done = finished.wait(20000);
        QCoreApplication::processEvents();
        return done && !editor->isFetchInProgress();
    }
};
