#pragma once
// CSingleDocTemplate: the single-document template. It creates the one
// document, then the frame (whose creation creates the view), and reuses all three for every
// New.

#include "app/CMainFrame.h"
#include "editor/CPyrelok32Doc.h"

#include <functional>
#include <memory>
#include <string>

class CSingleDocTemplate {
public:
    using DocumentFactory = std::function<std::unique_ptr<CPyrelok32Doc>()>;
    using FrameFactory = std::function<std::unique_ptr<CMainFrame>(CPyrelok32Doc& document)>;

    CSingleDocTemplate(int resourceId, DocumentFactory newDocument, FrameFactory newFrame);
    ~CSingleDocTemplate();

    // Creates the document and the frame ahead, not shown, for the first New or Open to use (and
    // show); false when the frame could not be created, with nothing left behind.
    bool CreateDocumentAndFrame();
    // New: the first call creates the document and the frame (unless they were created ahead),
    // later calls reuse them; then OnNewDocument and the view's initial update; the first call
    // also shows the frame. False when the frame could not be created or the document refused,
    // with nothing left behind that was created by this call or ahead of it.
    bool NewDocument();
    // Opening a file: the document and the frame as for New (no OnNewDocument), the view's
    // initial update, then the view reads the file. False, and the new frame removed again,
    // when the view could not read it.
    bool OpenDocumentFile(const std::string& path);

    int ResourceId() const { return m_resourceId; }
    CPyrelok32Doc* Document() const { return m_document.get(); }
    CMainFrame* Frame() const { return m_frame.get(); }
    // Destroys the frame (and so the view) and the document, in that order.
    void CloseAll();
    // The same for a frame created ahead that has not been shown.
    void CloseUnshown();

private:
    void dropNew(bool created);

    int m_resourceId;
    DocumentFactory m_newDocument;
    FrameFactory m_newFrame;
    std::unique_ptr<CPyrelok32Doc> m_document;
    std::unique_ptr<CMainFrame> m_frame;
    bool m_shown = false; // the frame has been shown
};
