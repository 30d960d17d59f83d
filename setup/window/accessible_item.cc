#include "setup/window/accessible_item.h"

#include <QQuickItem>
#include <QStringList>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuick/private/qquickitem_p.h>

#include <utility>

namespace vesk::setup {
namespace {

class AccessibleItem : public QAccessibleQuickItem {
 public:
  using QAccessibleQuickItem::QAccessibleQuickItem;

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleQuickItem::state();
    if (!item()->isEnabled()) {
      state.disabled = true;
      state.focusable = false;
      state.focused = false;
    }
    if (role() == QAccessible::StaticText) state.focusable = false;
    return state;
  }

  QString text(QAccessible::Text kind) const override {
    // Qt Quick drops the name given to a masked field; the name says what
    // the field is for, not what it holds, so it is kept.
    if (kind == QAccessible::Name) {
      if (QQuickAccessibleAttached* attached = QQuickAccessibleAttached::attachedProperties(item())) {
        if (!attached->name().isEmpty()) return attached->name();
      }
    }
    return QAccessibleQuickItem::text(kind);
  }

  QStringList actionNames() const override {
    if (!item()->isEnabled()) return {};
    QStringList names = QAccessibleQuickItem::actionNames();
    names.removeDuplicates();
    return names;
  }

  void doAction(const QString& name) override {
    // A dimmed control does nothing, also when asked from outside.
    if (item()->isEnabled()) QAccessibleQuickItem::doAction(name);
  }

  QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> found = QAccessibleQuickItem::relations(match);
    if (!(match & QAccessible::Label)) return found;
    auto* label = item()->property("accessibleLabel").value<QQuickItem*>();
    if (label == nullptr) return found;
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label)) {
      found.append({iface, QAccessible::Label});
    }
    return found;
  }
};

}  // namespace

QAccessibleInterface* accessibleItemFactory(const QString& className, QObject* object) {
  Q_UNUSED(className);
  auto* item = qobject_cast<QQuickItem*>(object);
  // The same choice as Qt Quick's own factory: only items it would expose.
  if (item == nullptr || !QQuickItemPrivate::get(item)->isAccessible) return nullptr;
  return new AccessibleItem(item);
}

void installAccessibleItems() { QAccessible::installFactory(&accessibleItemFactory); }

}  // namespace vesk::setup
