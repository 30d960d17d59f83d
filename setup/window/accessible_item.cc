#include "setup/window/accessible_item.h"

#include <QQuickItem>
#include <QStringList>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuick/private/qquickitem_p.h>
#include <QtQuick/private/qquicktextinput_p.h>

#include <utility>

namespace vesk::setup {
namespace {

class AccessibleItem : public QAccessibleQuickItem, public QAccessibleEditableTextInterface {
 public:
  using QAccessibleQuickItem::QAccessibleQuickItem;

  // Edits from outside go through the field's own editing calls, which
  // check length, mask and validator as a keystroke does and report the
  // change as an edit, so the window takes it as typed.
  void insertText(int offset, const QString& text) override {
    if (QQuickTextInput* input = editableInput()) input->insert(offset, text);
  }

  void deleteText(int startOffset, int endOffset) override {
    if (QQuickTextInput* input = editableInput()) input->remove(startOffset, endOffset);
  }

  void replaceText(int startOffset, int endOffset, const QString& text) override {
    QQuickTextInput* input = editableInput();
    if (input == nullptr) return;
    input->remove(startOffset, endOffset);
    input->insert(startOffset, text);
  }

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

  using QAccessibleQuickItem::text;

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

  QString text(int startOffset, int endOffset) const override {
    // Qt Quick hands out a masked field's contents in clear; assistive
    // technology gets what the screen shows.
    auto* input = qobject_cast<QQuickTextInput*>(item());
    if (input != nullptr && input->echoMode() != QQuickTextInput::Normal) {
      return input->displayText().mid(startOffset, endOffset - startOffset);
    }
    return QAccessibleQuickItem::text(startOffset, endOffset);
  }

  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                       int* endOffset) const override {
    // A one-line field is its own line. Qt Quick finds no line in it, so a
    // screen reader read the field's label and role but never its contents.
    // The contents come as the field gives them to assistive technology,
    // masked while it masks.
    if (qobject_cast<QQuickTextInput*>(item()) != nullptr &&
        (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary)) {
      const int count = characterCount();
      if (offset < 0 || offset > count) {
        *startOffset = *endOffset = -1;
        return {};
      }
      *startOffset = 0;
      *endOffset = count;
      return text(0, count);
    }
    return QAccessibleQuickItem::textAtOffset(offset, boundary, startOffset, endOffset);
  }

  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    Q_UNUSED(offset);
    // One run without attributes over the whole text. Qt Quick reports an
    // empty run, and Orca, which splits what it reads by these runs (for the
    // language of each part), then reads nothing of the text.
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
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

 protected:
  void* interface_cast(QAccessible::InterfaceType type) override {
    // Only a field the user can type into is offered for editing: Qt Quick
    // offers text fields none at all.
    if (type == QAccessible::EditableTextInterface) {
      return qobject_cast<QQuickTextInput*>(item()) != nullptr
                 ? static_cast<QAccessibleEditableTextInterface*>(this)
                 : nullptr;
    }
    return QAccessibleQuickItem::interface_cast(type);
  }

 private:
  // The field, when a user could type into it now.
  QQuickTextInput* editableInput() const {
    auto* input = qobject_cast<QQuickTextInput*>(item());
    if (input == nullptr || input->isReadOnly() || !input->isEnabled()) return nullptr;
    return input;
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
