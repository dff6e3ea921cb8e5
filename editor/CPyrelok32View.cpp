// Stand-in view until the editor lands: an empty pane with the form's size.
#include "editor/CPyrelok32View.h"

CPyrelok32View::CPyrelok32View(const EditorContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {}

CPyrelok32View::~CPyrelok32View() = default;

bool CPyrelok32View::PreCreateWindow() {
    return true;
}

int CPyrelok32View::OnCreate() {
    return 0;
}

void CPyrelok32View::OnInitialUpdate() {}

bool CPyrelok32View::UpdateData(bool) {
    return true;
}

bool CPyrelok32View::OpenFile(const std::string&) {
    return true;
}

void CPyrelok32View::OnFileOpen() {}

void CPyrelok32View::OnFileSave() {}

void CPyrelok32View::OnFileSaveAs() {}
