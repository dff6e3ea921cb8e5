/*
 * Builds one document and its frame through two factories and keeps the pair for later calls. New
 * and Open both go through CreateDocumentAndFrame, then fill the document and show the frame if it
 * is not yet shown. m_shown decides whether a failure destroys the pair or leaves the window in
 * use.
 */
#include "app/CSingleDocTemplate.h"

CSingleDocTemplate::CSingleDocTemplate(int resourceId, DocumentFactory newDocument,
                                       FrameFactory newFrame)
    : m_resourceId(resourceId), m_newDocument(std::move(newDocument)),
      m_newFrame(std::move(newFrame)) {}

CSingleDocTemplate::~CSingleDocTemplate() {
    CloseAll();
}

void CSingleDocTemplate::CloseAll() {
    // The frame goes first because its factory was given a reference to the document.
    m_frame.reset();
    m_document.reset();
    m_shown = false;
}

void CSingleDocTemplate::CloseUnshown() {
    if (!m_shown)
        CloseAll();
}

bool CSingleDocTemplate::CreateDocumentAndFrame() {
    if (m_frame)
        return true;
    m_document = m_newDocument();
    if (m_document)
        m_frame = m_newFrame(*m_document);
    if (!m_frame || !m_frame->PreCreateWindow() || m_frame->OnCreate() == -1) {
        CloseAll();
        return false;
    }
    return true;
}

void CSingleDocTemplate::dropNew(bool created) {
    if (created)
        CloseAll();
}

bool CSingleDocTemplate::NewDocument() {
    // Taken from m_shown, not from m_frame, so a frame created ahead still counts as new: it is
    // shown on success and dropped on failure.
    const bool create = !m_shown;
    if (!CreateDocumentAndFrame())
        return false;
    if (!m_document->OnNewDocument()) {
        dropNew(create);
        return false;
    }
    m_frame->GetActiveView()->OnInitialUpdate();
    if (create) {
        m_frame->show();
        m_shown = true;
    }
    return true;
}

bool CSingleDocTemplate::OpenDocumentFile(const std::string& path) {
    const bool create = !m_shown;
    if (!CreateDocumentAndFrame())
        return false;
    // The view is set up as after a plain start before the file arrives, so the file is read
    // exactly as the Open command reads it.
    m_frame->GetActiveView()->OnInitialUpdate();
    if (!m_frame->GetActiveView()->OpenFile(path)) {
        dropNew(create);
        return false;
    }
    if (create) {
        m_frame->show();
        m_shown = true;
    }
    return true;
}
