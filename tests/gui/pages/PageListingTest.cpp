// What the pages make of answers the real server never gives: no reader, empty readers,
// null column values, null customers and arrays; and the input lock of the backup.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

#include "container/DMClient.h"
#include "model/Customer.h"
#include "pages/CopyReaderPage.h"
#include "pages/DBXReaderPage.h"
#include "pages/InputLock.h"
#include "pages/MessageCallback.h"
#include "pages/ObjectTransferPage.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/dbx/DBXMemoryReader.h"
#include "platform/json/JSON.h"
#include "platform/sys/Exceptions.h"

namespace ds {
namespace {

using TCell = std::optional<std::string>;

/// A department reader over the given (DEPT_NO, DEPARTMENT) rows; nullopt is a null value.
std::unique_ptr<TDBXMemoryReader> Departments(const std::vector<std::pair<TCell, TCell>>& rows) {
  // The order of the columns fixes the indexes used below: cell 0 is DEPT_NO, cell 1 is
  // DEPARTMENT.
  auto reader = std::make_unique<TDBXMemoryReader>(std::vector<TDBXValueType>{
      {.Name = "DEPT_NO", .DataType = TDBXDataType::AnsiString, .Size = 3},
      {.Name = "DEPARTMENT", .DataType = TDBXDataType::AnsiString, .Size = 25}});
  for (const auto& [number, name] : rows) {
    std::vector<TDBXWritableValue>& row = reader->AddRow();
    // A cell that is given no value stays null, so nullopt needs no call of its own.
    if (number) row[0].SetAnsiString(*number);
    if (name) row[1].SetAnsiString(*name);
  }
  return reader;
}

// Splitting an empty text would give a list holding one empty string, so an empty memo is turned
// into an empty list by hand. A memo with a single blank line therefore reads the same as an empty
// one.
QStringList Lines(QWidget& page, const char* memo) {
  const QString text = page.findChild<QPlainTextEdit*>(memo)->toPlainText();
  return text.isEmpty() ? QStringList() : text.split('\n');
}

TEST(PageListingTest, DepartmentLinesFromReadersOfEveryShape) {
  struct TCase {
    const char* Name;
    bool NoReader;
    std::vector<std::pair<TCell, TCell>> Rows;
    QStringList Expected;
  };
  // A line is the number, a space, a dash, two spaces and the name. With a null name, "120" gives
  // "120 -  "; with both null only the separator is left, and the row still takes a line. Byte
  // 0xE9 is é in the Western ANSI code page, so the last case fails if the text is read as UTF-8.
  const TCase cases[] = {
      {"no reader leaves the memo", true, {}, {"typed by the user"}},
      {"an empty reader empties it", false, {}, {}},
      {"null values read as empty text", false,
       {{std::nullopt, "Sales"}, {"120", std::nullopt}, {std::nullopt, std::nullopt}},
       {" -  Sales", "120 -  ", " -  "}},
      {"ANSI text decoded", false, {{"621", "Ing\xE9nierie"}}, {QString::fromUtf8("621 -  Ingénierie")}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDBXReaderPage page;
    // Text put in beforehand tells the first two cases apart: without a reader it stays, with an
    // empty reader it goes.
    page.findChild<QPlainTextEdit*>("Memo1")->setPlainText("typed by the user");
    std::unique_ptr<TDBXMemoryReader> reader = Departments(c.Rows);
    // The reader is built in each case, even where nullptr is passed instead; it stays owned here
    // and the page only borrows it.
    page.ListDepartments(c.NoReader ? nullptr : reader.get());
    EXPECT_EQ(Lines(page, "Memo1"), c.Expected);
  }
}

TEST(PageListingTest, AReaderWithoutTheColumnKeepsTheLinesBeforeTheFailure) {
  TDBXReaderPage page;
  auto reader = std::make_unique<TDBXMemoryReader>(
      std::vector<TDBXValueType>{{.Name = "DEPT_NO", .DataType = TDBXDataType::AnsiString}});
  reader->AddRow()[0].SetAnsiString("100");
  // The one row has a DEPT_NO but fails on DEPARTMENT, so no line comes before the failure and a
  // half-built "100 -  " must not be left in the memo.
  EXPECT_THROW(page.ListDepartments(reader.get()), TDBXError);
  EXPECT_TRUE(Lines(page, "Memo1").isEmpty());
}

TEST(PageListingTest, CopyingNoReaderLeavesTheCopyAndAnEmptyReaderGivesFieldsWithoutRecords) {
  // Declared first and so destroyed last: the data source and the page, which refer to its data
  // set, go before it.
  TDMClientContainer container;
  TDataSource DSCopy;
  DSCopy.SetDataSet(container.CDSCopy.get());
  TCopyReaderPage page;
  page.SetDataSource(DSCopy);

  // The temporary reader dies at the end of this statement, so the two records counted below must
  // be held by the data set itself.
  page.CopyDepartments(Departments({{"100", "Sales"}, {"110", "Marketing"}}).get());
  TClientDataSet& copy = *container.CDSCopy;
  ASSERT_TRUE(copy.Active());
  EXPECT_EQ(copy.RecordCount(), 2);

  page.CopyDepartments(nullptr);
  EXPECT_TRUE(copy.Active());
  EXPECT_EQ(copy.RecordCount(), 2);

  // The fields come from the reader's columns and not from its rows: the two old records go, yet
  // DEPARTMENT can still be found.
  page.CopyDepartments(Departments({}).get());
  EXPECT_TRUE(copy.Active());
  EXPECT_EQ(copy.RecordCount(), 0);
  EXPECT_NE(copy.FindField("DEPARTMENT"), nullptr);
}

TEST(PageListingTest, NoCustomerAndNoArrayAddNothing) {
  TObjectTransferPage page;
  // With "earlier" in the log, the one check at the end catches both a line added and a log
  // cleared by any of the calls.
  page.findChild<QPlainTextEdit*>("MMLog")->setPlainText("earlier");
  page.ShowCustomer(nullptr);
  page.AppendCustomers(nullptr);
  page.AppendMixedValues(nullptr);
  TJSONArray nullsOnly;
  nullsOnly.Add(std::make_unique<TJSONNull>());
  page.AppendCustomers(&nullsOnly);  // a null element is no customer: skipped
  TJSONArray empty;
  page.AppendCustomers(&empty);
  page.AppendMixedValues(&empty);
  EXPECT_EQ(Lines(page, "MMLog"), QStringList{"earlier"});
}

TEST(PageListingTest, CallbackObjectsDoNotServeObjectArguments) {
  TDBXCallbackRef callback = TMessageCallback::Create(
      std::make_shared<const std::function<TJSONValuePtr(const TJSONValue*)>>(
          [](const TJSONValue*) -> TJSONValuePtr { return std::make_unique<TJSONTrue>(); }));
  // The count is shared by the whole class, so this holds only while no other callback object is
  // alive in the process.
  EXPECT_EQ(TMessageCallback::LiveCount(), 1);
  TJSONObject arg;
  EXPECT_TRUE(callback->Execute(&arg)->Is<TJSONTrue>());
  // The cast picks the overload that takes a TObject; that one throws whatever the JSON overload
  // answers.
  EXPECT_THROW(callback->Execute(static_cast<TObject*>(nullptr)), EAbstractError);
  // This drops the only reference, and the count falling to 0 shows that the object was freed with
  // it.
  callback.Reset();
  EXPECT_EQ(TMessageCallback::LiveCount(), 0);
}

/// Posts a whole click (press and release) to the middle of widget.
void PostClick(QWidget& widget) {
  const QPointF centre = QRectF(widget.rect()).center();
  const QPointF global = widget.mapToGlobal(centre);
  // The event queue takes ownership of the posted events, hence the plain new. On release the left
  // button is the one that changed, but no button is down any more, so the button state is empty.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
    QCoreApplication::postEvent(&widget, new QMouseEvent(type, centre, global, Qt::LeftButton,
                                                         type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                         Qt::NoModifier));
}

TEST(PageListingTest, InputLockLetsOnlyTheAllowedWidgetTakeInput) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* button = new QPushButton("other", &window);
  auto* log = new QPlainTextEdit(&window);
  layout->addWidget(button);
  layout->addWidget(log);
  // Showing the window makes the layout give the button its size, from which PostClick works out
  // the middle.
  window.show();
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });

  {
    const TInputLock lock(log);
    PostClick(*button);
    // The click has to be delivered while the lock exists; left in the queue, it would arrive
    // after the block and be counted there.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(clicks, 0);
    log->setFocus();
    // The editor inserts the text carried by the event, "a", and not the key code.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(log, &key);
    EXPECT_EQ(log->toPlainText(), "a");
  }
  PostClick(*button);
  QCoreApplication::sendPostedEvents();
  // Exactly 1 shows two things: the button works again once the lock is gone, and the click made
  // under the lock was dropped, not kept for later.
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace ds
