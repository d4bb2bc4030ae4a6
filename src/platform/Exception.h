#pragma once

#include <QString>
#include <stdexcept>

// The error every layer raises. It carries the user-facing message as a
// QString so that nothing is lost between the layer that fails and the
// message box that reports it.
class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message)
        : std::runtime_error(message.toStdString()), Message(message) {}
    const QString& message() const noexcept { return Message; }

private:
    QString Message;
};

// The message of any exception, as the user sees it.
inline QString ExceptionMessage(const std::exception& e) {
    if (auto* ours = dynamic_cast<const Exception*>(&e))
        return ours->message();
    return QString::fromLocal8Bit(e.what());
}
