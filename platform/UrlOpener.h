#pragma once
// Opening web pages, behind a seam with a real implementation and a test double.

#include <QString>

// Opens a web page in the user's browser; the result is not reported.
class UrlOpenerService {
public:
    virtual ~UrlOpenerService() = default;
    virtual void OpenUrl(const QString& url) = 0;
};
