#pragma once

#include "tfvt/export.hpp"

#include <QString>

#include <exception>
#include <string>

namespace tf::ui {

// The user-interface layer's exception: a text shown to the user, an error id
// and a severity. Thrown and caught by value.
class TFVT_EXPORT UiException : public std::exception {
public:
    enum Severity : unsigned { unrecoverable = 0, recoverable = 1 };

    UiException(const QString& text, unsigned long errorId, unsigned severity = recoverable)
        : m_text(text), m_utf8(text.toStdString()), m_errorId(errorId), m_severity(severity)
    {
    }

    const QString& text() const noexcept { return m_text; }
    unsigned long errorId() const noexcept { return m_errorId; }
    unsigned severity() const noexcept { return m_severity; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_text;
    std::string m_utf8;
    unsigned long m_errorId;
    unsigned m_severity;
};

} // namespace tf::ui
