/*
 * Gives each widget whose class name is QComboBox, once install has run, an accessible interface
 * of its own. Its name comes from the selector's accessible name, and its value is the current
 * item. The interface holds no state: each query reads the live combo box, and the interface
 * exposes the popup list as its single child.
 */
#include "app/SelectorAccessible.h"

#include <QAbstractItemView>
#include <QComboBox>

namespace {

QAccessibleInterface* selectorFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QComboBox") && object != nullptr && object->isWidgetType()) {
        return new SelectorAccessible(static_cast<QComboBox*>(object));
    }
    // Returning null leaves the object to the other installed factories.
    return nullptr;
}

}  // namespace

SelectorAccessible::SelectorAccessible(QComboBox* selector)
    : QAccessibleWidget(selector, QAccessible::ComboBox) {}

// The factory installed last is asked first, so this one comes before Qt's own.
void SelectorAccessible::install() { QAccessible::installFactory(selectorFactory); }

QComboBox& SelectorAccessible::selector() const { return *static_cast<QComboBox*>(widget()); }

QString SelectorAccessible::text(QAccessible::Text t) const {
    // Without an accessible name, the name falls back to the current item, the same text given as
    // the value.
    if (t == QAccessible::Name && !selector().accessibleName().isEmpty()) {
        return selector().accessibleName();
    }
    if (t == QAccessible::Name || t == QAccessible::Value) {
        return selector().currentText();
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State SelectorAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    // Expanded follows whether the popup list is on screen at the moment of the query, so it
    // changes without any event from this class.
    state.expanded = selector().view()->isVisible();
    state.collapsed = !state.expanded;
    return state;
}

int SelectorAccessible::childCount() const { return 1; }

QAccessibleInterface* SelectorAccessible::child(int index) const {
    return index == 0 ? QAccessible::queryAccessibleInterface(selector().view()) : nullptr;
}

int SelectorAccessible::indexOfChild(const QAccessibleInterface* child) const {
    return child != nullptr && child->object() == selector().view() ? 0 : -1;
}

QStringList SelectorAccessible::actionNames() const {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
}

void SelectorAccessible::doAction(const QString& actionName) {
    if (actionName == showMenuAction() || actionName == pressAction()) {
        selector().showPopup();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}
