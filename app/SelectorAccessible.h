#pragma once

#include <QAccessibleWidget>

class QComboBox;

// What a screen reader learns of a selector: Qt names a combo box on Linux after its current
// item ("IkeliteDs160"), even one given an accessible name (Qt 6.4.2 and 6.8.2 alike), so a
// listener hears the value with no hint of what it selects. This
// one carries the selector's accessible name (its label's text) and keeps the current item as
// its value; the item list is still its one child.
class SelectorAccessible : public QAccessibleWidget {
public:
    explicit SelectorAccessible(QComboBox* selector);

    // Makes every combo box created after the call answer through this class.
    static void install();

    [[nodiscard]] QString text(QAccessible::Text t) const override;
    [[nodiscard]] QAccessible::State state() const override;
    [[nodiscard]] int childCount() const override;
    [[nodiscard]] QAccessibleInterface* child(int index) const override;
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override;

    [[nodiscard]] QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    [[nodiscard]] QComboBox& selector() const;
};
