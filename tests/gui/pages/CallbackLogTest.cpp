/*
 * Checks how the callback page turns a JSON callback into log lines. LogCallback adds one line per
 * pair, each holding the text gathered so far in that call; the tests read the memo back through
 * LogLines and also check the answer, which is a JSON true after logging and null when there was
 * nothing to log.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "pages/CallbackPage.h"
#include "platform/json/JSON.h"
#include "platform/sys/FormatSettings.h"

namespace ds {
namespace {

QStringList LogLines(TCallbackPage& page) {
  const QString text = page.findChild<QPlainTextEdit*>("MMBackupLog")->toPlainText();
  // Splitting an empty string would give a list with one empty entry, so an empty log needs its
  // own case.
  return text.isEmpty() ? QStringList() : text.split('\n');
}

TEST(CallbackLogTest, EachPairAddsALineHoldingThePairsSoFar) {
  TCallbackPage page;
  TJSONObject two;
  two.AddPair("Status", std::string("Copying"));
  two.AddPair("Pages", TJSONNumber::FromText("2.50"));
  const TJSONValuePtr answer = page.LogCallback(&two);
  ASSERT_NE(answer, nullptr);
  EXPECT_TRUE(answer->Is<TJSONTrue>());
  const QString first = "Status ==>> \"Copying\"";
  // The text 2.50 is shown as the number 2.5, so FloatToStr builds the expected form.
  EXPECT_EQ(LogLines(page),
            (QStringList{first, first + QString::fromStdString("Pages ==>> \"" + FloatToStr(2.5) + "\"")}));

  // A later callback starts from an empty running text.
  TJSONObject one;
  one.AddPair("Done", std::string("yes"));
  page.LogCallback(&one);
  EXPECT_EQ(LogLines(page).last(), "Done ==>> \"yes\"");
}

TEST(CallbackLogTest, ValuesWithoutAValueTextShowEmptyQuotes) {
  TCallbackPage page;
  TJSONObject values;
  values.AddPair("t", std::make_unique<TJSONTrue>());
  values.AddPair("n", std::make_unique<TJSONNull>());
  values.AddPair("o", std::make_unique<TJSONObject>());
  page.LogCallback(&values);
  EXPECT_EQ(LogLines(page).last(), "t ==>> \"\"n ==>> \"\"o ==>> \"\"");
}

TEST(CallbackLogTest, AnObjectWithoutPairsOrAnotherValueLogsNothingAndAnswersNull) {
  TCallbackPage page;
  TJSONObject empty;
  EXPECT_EQ(page.LogCallback(&empty), nullptr);
  TJSONString text("not an object");
  EXPECT_EQ(page.LogCallback(&text), nullptr);
  EXPECT_EQ(page.LogCallback(nullptr), nullptr);
  EXPECT_TRUE(LogLines(page).isEmpty());
}

}  // namespace
}  // namespace ds
