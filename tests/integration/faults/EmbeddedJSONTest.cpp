// json values embedded in a call against the same values sent as strings, on the real
// server: deltas of awkward values give the same answers and store the same rows, and
// malformed embedded values are refused with the errors their string form gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DsServerProcess.h"
#include "platform/wire/ClientTransport.h"
#include "platform/wire/Frame.h"
#include "platform/wire/MessageCodec.h"
#include "platform/wire/RowEncoder.h"

namespace ds::test {
namespace {

using namespace ds::wire;
using namespace std::chrono_literals;

// A logged-in session that sends json values in the given form.
struct TSession {
  TSession(const TDsServerProcess& server, TJSONForm form) {
    Transport.Connect("127.0.0.1", server.Port());
    Transport.SetReceiveTimeout(30s);
    // Login comes before the EmbeddedJSON check because the server's answer about embedded values
    // is known only by then. Only the string form needs a switch, as embedding is already on.
    Authenticate(Transport, server.User(), server.Password());
    EXPECT_TRUE(Transport.EmbeddedJSON());  // the server said it reads them
    if (form == TJSONForm::String) Transport.SetEmbeddedJSON(false);
    // The hook captures this, so a session must stay where it was built. It looks for a json value
    // written under "j"; the string form uses "v" and is not counted.
    Transport.SetByteHook([this](std::string_view bytes) {
      if (bytes.find(R"("t":"json","j":)") != std::string_view::npos) ++EmbeddedSent;
    });
    Apply = Prepare("TDMMainServerModule.AS_ApplyUpdates");
    Records = Prepare("TDMMainServerModule.AS_GetRecords");
  }
  // std::get throws if the reply is anything but TPreparedMsg, so a refused prepare fails the test
  // at once.
  int64_t Prepare(const std::string& text) {
    Transport.Send(TPrepareMsg{text});
    return std::get<TPreparedMsg>(Transport.Receive()).Command;
  }
  TMessage Call(int64_t command, std::vector<TOrdinalValue> args) {
    Transport.Send(TExecuteMsg{command, std::move(args)});
    // Keep-going messages can arrive ahead of the answer and are skipped. An error is returned
    // like any other reply, for the caller to judge.
    for (;;) {
      TMessage reply = Transport.Receive();
      if (!std::holds_alternative<TKeepGoingMsg>(reply)) return reply;
    }
  }
  // The delta is passed on as text, so the test itself does not normalise spellings such as 1E+2
  // or \/ before sending.
  TMessage ApplyDelta(const std::string& delta) {
    return Call(Apply, {{0, TWireValue::WideString("DSPBench")}, {1, TWireValue::WrittenJSONText(delta, true)},
                        {2, TWireValue::Int32(-1)}});
  }
  // The answer's text, or the error.
  std::string Outcome(const TMessage& reply) {
    // The two prefixes keep an error from comparing equal to an answer with the same text.
    if (const auto* e = std::get_if<TErrorMsg>(&reply)) return "error " + e->ClassName + ": " + e->Message;
    return "answer " + WriteJSON(std::get<TResultMsg>(reply).Values.at(0).Value.AsJSON());
  }
  // An error reply makes std::get throw, so a failed fetch cannot be mistaken for an empty table.
  std::vector<TWireRow> Rows() {
    const TMessage reply = Call(Records, {{0, TWireValue::WideString("DSPBench")}, {1, TWireValue::Int32(-1)}});
    return std::get<TResultMsg>(reply).Values.at(0).Value.AsReader()->Rows;
  }
  TClientTransport Transport;
  int64_t Apply = 0, Records = 0;
  int EmbeddedSent = 0;
};

// All arguments but id are pasted in as raw JSON, so strings must bring their own quotes. That is
// what lets a caller write null, -0 or 1e400 exactly as it should travel.
std::string Insert(int id, const std::string& name, const std::string& amount, const std::string& qty,
                   const std::string& created, const std::string& active) {
  return R"({"UpdateKind":"ukInsert","New":{"ID":)" + std::to_string(id) + R"(,"NAME":)" + name + R"(,"AMOUNT":)" +
         amount + R"(,"QTY":)" + qty + R"(,"CREATED":)" + created + R"(,"ACTIVE":)" + active + "}}";
}
std::string Delta(const std::string& changes) { return R"({"Changes":[)" + changes + "]}"; }

TEST(EmbeddedJSON, DeltasOfAwkwardValuesGiveTheSameAnswersAndRowsInBothForms) {
  // The order matters: the repeated insert of 1, the modify and the delete rely on rows stored by
  // earlier entries. Inserts 1 to 5 are stored, the next five are refused and the delete removes
  // row 2, which leaves rows 1, 3, 4 and 5.
  const std::vector<std::string> deltas = {
      Delta(Insert(1, R"("quote \" back \\ slash \/")", "2.50", "7", R"("2023-03-15T12:00:00")", "true")),
      Delta(Insert(2, R"("caf\u00e9 \u20ac tab\tnew\nline\u0001")", "-0.0", "-2147483648",
                   R"("0001-01-01T00:00:00.000")", "false")),
      Delta(Insert(3, "\"\xE2\x82\xAC \xC3\xA9 \xC2\xA3\"", "5e-324", "2147483647",
                   R"("9999-12-31T23:59:59.999")", "null")),
      Delta(Insert(4, R"("")", "1.7976931348623157e308", "0", R"("1899-12-30T00:00:00")", "true") + "," +
            Insert(5, "null", "1E+2", "-0", "null", "false")),
      // refused whole or change by change: the same errors either way
      Delta(Insert(6, R"("x")", "1e400", "1", "null", "true")),
      Delta(Insert(7, R"("x")", "1.5", "1.5", "null", "true")),
      Delta(Insert(8, "\"" + std::string(41, 'n') + "\"", "1", "1", "null", "true")),
      Delta(Insert(9, "\"\xF0\x9F\x98\x80 \\ud83d\\ude00\"", "1", "1", "null", "true")),
      Delta(Insert(1, R"("twice")", "1", "1", R"("2023-02-28T00:00:00")", "true")),
      // the originals compared as sent: 2.50 is the stored 2.5
      Delta(R"({ "UpdateKind" : "ukModify" , "Old" : {"ID":1,"NAME":"quote \" back \\ slash /","AMOUNT":2.50,)"
            R"("QTY":7,"CREATED":"2023-03-15T12:00:00.000","ACTIVE":true}, "New" : {"AMOUNT":3.25e0} })"),
      Delta(R"({"UpdateKind":"ukDelete","Old":{"ID":2,"NAME":"caf\u00e9 \u20ac tab\tnew\nline\u0001","AMOUNT":-0.0,"QTY":-2147483648,"CREATED":"0001-01-01T00:00:00","ACTIVE":false}})"),
  };
  // Each form needs its own server, because a delta changes the store: on a shared one the second
  // insert of the same ID would be refused as a duplicate.
  TDsServerProcess stringServer, embeddedServer;
  TSession asString(stringServer, TJSONForm::String), embedded(embeddedServer, TJSONForm::Embedded);
  for (const std::string& delta : deltas)
    EXPECT_EQ(embedded.Outcome(embedded.ApplyDelta(delta)), asString.Outcome(asString.ApplyDelta(delta))) << delta;
  // Equal outcomes mean something only if the sessions really used different forms, so the counts
  // must be none against one for each delta.
  EXPECT_EQ(asString.EmbeddedSent, 0);
  EXPECT_EQ(embedded.EmbeddedSent, static_cast<int>(deltas.size()));
  const std::vector<TWireRow> rows = asString.Rows();
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_EQ(embedded.Rows(), rows);
}

TEST(EmbeddedJSON, MalformedEmbeddedValuesAreRefusedAsTheirStringsAre) {
  TDsServerProcess server;
  // The error each form of one malformed delta gets.
  auto refusal = [&](const std::string& member) {
    // A new session for each frame keeps a fatal error in one from affecting the next. The form
    // chosen here has no influence, since the frame below is written by hand.
    TSession session(server, TJSONForm::String);
    std::string frame;
    AppendFrame(frame, R"({"op":"execute","cmd":)" + std::to_string(session.Apply) +
                           R"(,"args":[{"o":0,"t":"wstring","v":"DSPBench"},{"o":1,"t":"json",)" + member +
                           R"(},{"o":2,"t":"int32","v":-1}]})");
    session.Transport.SendRaw(frame);
    const TMessage reply = session.Transport.Receive();
    const auto* error = std::get_if<TErrorMsg>(&reply);
    // The fatal flag becomes part of the text, so comparing two refusals compares it as well. "no
    // error" lacks the flag and fails the check in the loop.
    return error ? error->ClassName + ": " + error->Message + (error->Fatal ? " (fatal)" : "") : "no error";
  };
  const std::string valid = Delta(Insert(1, R"("x")", "1", "1", "null", "true"));
  // In order: a trailing comma, 65 nested arrays, a broken UTF-8 pair, a lone low surrogate, an
  // overflowing number with a trailing comma, and a leading zero. Offset 30 falls inside the
  // string "ukInsert", just after "ukI", and the byte 28 cannot continue the sequence that C3
  // starts.
  for (const std::string& bad : {valid.substr(0, valid.size() - 2) + ",]}", std::string(65, '[') + std::string(65, ']'),
                                 valid.substr(0, 30) + "\xC3\x28" + valid.substr(30), std::string(R"(["\udc00"])"),
                                 std::string("[1e400,]"), std::string("01")}) {
    std::string quoted;
    // Escaping makes the bad text a well-formed JSON string, so in this form the frame is valid
    // and only the text inside is wrong. Under "j" the same text sits bare in the frame.
    AppendJSONString(bad, quoted);
    const std::string asString = refusal("\"v\":" + quoted);
    EXPECT_NE(asString.find("(fatal)"), std::string::npos) << asString;
    EXPECT_EQ(refusal("\"j\":" + bad), asString) << bad;
  }
  EXPECT_TRUE(TSession(server, TJSONForm::Embedded).Rows().empty());  // nothing was applied
}

}  // namespace
}  // namespace ds::test
