// AccessibleItem: the accessibility interface of the window's items, which
// Qt Quick's own one with what assistive technology needs to be told truly:
//   * an item that is not enabled (a dimmed button) reports it: it is not
//     ENABLED, not SENSITIVE, not focusable and offers no actions. Qt
//     Quick 6.4 reports every item as enabled, so a screen reader would offer
//     a button that does nothing and a guarded press would go through.
//   * each action is offered once: Qt Quick lists "Press" for the role and
//     again for the item's own press handler.
//   * static text is never focusable: it takes no keyboard focus.
//   * an item with the QML property `accessibleLabel` set to another item is
//     labelled by it (the code entry by its caption).
//   * a text field takes edits from outside (insert, delete, replace) through
//     its own editing calls, with the checks and the notice of a keystroke;
//     Qt Quick 6.4 offers none, so tools that type through the editing
//     interface could not fill it in.
//
// installAccessibleItems() puts the factory in place; call it once, after the
// QGuiApplication exists and before the first window is created.
#ifndef VESK_SETUP_WINDOW_ACCESSIBLE_ITEM_H_
#define VESK_SETUP_WINDOW_ACCESSIBLE_ITEM_H_

#include <QAccessible>
#include <QString>

class QObject;
class QAccessibleInterface;

namespace vesk::setup {

// Our interface for any item Qt Quick makes accessible; nullptr otherwise.
QAccessibleInterface* accessibleItemFactory(const QString& className, QObject* object);

void installAccessibleItems();

}  // namespace vesk::setup

#endif  // VESK_SETUP_WINDOW_ACCESSIBLE_ITEM_H_
