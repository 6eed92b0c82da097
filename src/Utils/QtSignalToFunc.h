#pragma once

#include <string>

#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <boost/function.hpp>

namespace Utils {

// Calls a plain function whenever a Qt signal of another object is emitted, without a slot of
// the caller's own: the signal, chosen by its method name, is connected (queued) to this
// object's only slot. The function runs in the event processing of the thread that owns the
// adapter, after the signal was emitted, never inside the emitter.
class QtSignalToFunc : public QObject {
    Q_OBJECT

public:
    // The function must be set and the name must name exactly one method of source (a name with
    // overloads, or no such method, is a failed assertion).
    QtSignalToFunc(QObject* source, const std::string& signalMethod, const boost::function<void()>& fn);
    ~QtSignalToFunc() override;

    // The one method of p's class (inherited ones included) whose name is name.
    static QMetaMethod FindMethod(const QObject* p, const std::string& name);

private slots:
    void OnAction();

private:
    boost::function<void()> m_fn;
    QMetaObject::Connection m_connection;
};

// Registers "boost::function<void ()>" with Qt's meta types once, so that such functions can be
// arguments of queued signals; returns its type id. Any thread; a start-up initialiser calls it.
int RegisterFunctionMetaType();

}  // namespace Utils
