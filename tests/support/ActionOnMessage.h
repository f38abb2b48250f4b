#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <utility>

// Calls an action once, on the thread that writes it, when a Qt message containing the text is
// written while it lives: a step taken at a chosen point of an engine's work (a walk, a run),
// where no signal marks that point. The message still reaches the handler before it. One at a
// time.
//
//     ActionOnMessage quiet("waits until it has settled", [&](const QString &) { ... });
class ActionOnMessage
{
public:
    ActionOnMessage(const QString &text, std::function<void(const QString &message)> action)
    {
        _text = text;
        _action = std::move(action);
        _previous = qInstallMessageHandler(&ActionOnMessage::handle);
    }
    ~ActionOnMessage()
    {
        qInstallMessageHandler(_previous);
        _action = nullptr;
    }
    ActionOnMessage(const ActionOnMessage &) = delete;
    ActionOnMessage &operator=(const ActionOnMessage &) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (_action && message.contains(_text))
            std::exchange(_action, nullptr)(message);
        _previous(type, context, message);
    }

    static inline QString _text;
    static inline std::function<void(const QString &)> _action;
    static inline QtMessageHandler _previous = nullptr;
};
