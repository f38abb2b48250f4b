/*
 * Switches a picker between its page box and a search field, with _searching telling which of the
 * two is up. search() goes through open() on the first press and sends the text on later ones;
 * close() undoes both. The end of a search is reported separately, through searchFinished().
 */
#include "PickerSearchBar.h"

#include "BaseMessageBox.h"
#include "ContactPicker.h"
#include "PickerContacts.h"
#include "SrarchListViewModel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QUrl>

namespace {

constexpr int kPersonSearch = 0;

} // namespace

PickerSearchBar::PickerSearchBar(QComboBox *pageBox, QWidget *bar, QLineEdit *edit, QStackedWidget *pages,
                                 QAbstractButton *addButton, SrarchListViewModel *results, QWidget *dialog)
    : QObject(dialog)
    , _pageBox(pageBox)
    , _bar(bar)
    , _edit(edit)
    , _pages(pages)
    , _addButton(addButton)
    , _results(results)
    , _dialog(dialog)
{
    // close() uses the box's current index as the page index, so the entries must stand in the
    // order of the stack's pages: the second entry brings back page 1.
    pageBox->addItems({QStringLiteral("组织架构"), QStringLiteral("群组"), QStringLiteral("常用联系人")});
    pageBox->setEditable(false);
    bar->hide();
}

void PickerSearchBar::search()
{
    _edit->setFocus();
    if (!_searching) {
        open();
        return;
    }
    const QString text = _edit->text().trimmed();
    if (text.isEmpty()) {
        BaseMessageBox::information(QStringLiteral("搜索内容不能为空。"), _dialog);
        return;
    }
    _results->clear();
    // Percent-encoding leaves plain ASCII, so fromLatin1() loses nothing: "a b" is sent as
    // "a%20b".
    _results->searchContacts(kPersonSearch, QString::fromLatin1(QUrl::toPercentEncoding(text)));
    _pages->setCurrentIndex(ContactPicker::ResultsPage);
}

void PickerSearchBar::open()
{
    // What an earlier search left typed is not searched again by the next press.
    _pageBox->hide();
    _edit->clear();
    _bar->show();
    _searching = true;
}

void PickerSearchBar::close()
{
    // With the bar already shut, going on would switch off the add button although the page's
    // selection still stands.
    if (!_searching)
        return;
    _bar->hide();
    _pageBox->show();
    _pages->setCurrentIndex(_pageBox->currentIndex());
    // What the results page had selected is not on the page brought back.
    _addButton->setEnabled(false);
    _searching = false;
}

void PickerSearchBar::searchFinished(AbstractHTTPRequestItemModelWP model)
{
    if (!model)
        return;
    if (gAppSearchFoundNoOne(_results))
        BaseMessageBox::information(QStringLiteral("此用户不存在，请重新查询！"), _dialog);
}
