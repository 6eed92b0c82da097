#include "Utils/QtSignalToFunc.h"

#include <cstring>
#include <new>

#include <QMetaType>

#include "ESS/Assert.h"
#include "Utils/DelayInit.h"

namespace Utils {

namespace {

using Function = boost::function<void()>;

void DestructFunction(void* p)
{
    static_cast<Function*>(p)->~Function();
}

void* ConstructFunction(void* where, const void* copy)
{
    if (copy != nullptr)
        return new (where) Function(*static_cast<const Function*>(copy));
    return new (where) Function();
}

struct MetaTypeRegistrar {
    MetaTypeRegistrar()
    {
        DelayInitHost::Instance().Register([] { RegisterFunctionMetaType(); }, 0);
    }
};

const MetaTypeRegistrar g_registrar;

}  // namespace

int RegisterFunctionMetaType()
{
    static const int id = QMetaType::registerNormalizedType(
        QByteArray("boost::function<void ()>"), &DestructFunction, &ConstructFunction,
        static_cast<int>(sizeof(Function)),
        QMetaType::NeedsConstruction | QMetaType::NeedsDestruction | QMetaType::MovableType, nullptr);
    return id;
}

QtSignalToFunc::QtSignalToFunc(QObject* source, const std::string& signalMethod, const boost::function<void()>& fn)
    : m_fn(fn)
{
    ESS_ASSERT(m_fn);
    ESS_ASSERT(!signalMethod.empty());
    const QMetaMethod slot = FindMethod(this, "OnAction");
    const QMetaMethod signal = FindMethod(source, signalMethod);
    m_connection = QObject::connect(source, signal, this, slot, Qt::QueuedConnection);
    ESS_ASSERT(m_connection);
}

QtSignalToFunc::~QtSignalToFunc() = default;

QMetaMethod QtSignalToFunc::FindMethod(const QObject* p, const std::string& name)
{
    ESS_ASSERT(p != 0);
    const QMetaObject* meta = p->metaObject();
    QMetaMethod found;
    bool matched = false;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        ESS_ASSERT(m.isValid());
        const QByteArray methodName = m.name();
        if (static_cast<std::size_t>(methodName.size()) != name.size() ||
            std::memcmp(methodName.constData(), name.data(), name.size()) != 0)
            continue;
        if (matched)
            ESS_HALT("Duplicate method: " + name);
        found = m;
        matched = true;
    }
    if (!matched)
        ESS_HALT("Method not found: " + name);
    return found;
}

void QtSignalToFunc::OnAction()
{
    m_fn();
}

}  // namespace Utils
