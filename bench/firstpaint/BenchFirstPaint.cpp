// How soon the first rows of a provider of a million rows are on screen: from Open of a
// client dataset that fetches a packet of rows at a time to the first paint of a data grid
// showing them (offscreen platform), next to the read of the same first rows as the
// server's first chunk, in this process on the same store file (what no open can skip).
// The two take turns in every round; each figure is the best round.
//   bench_first_paint [--rows N] [--repeat N]
// Lines starting with "RESULT" are read by bench/run-all.sh.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "../BenchArgs.h"
#include "../BenchConnection.h"
#include "../BenchLoad.h"
#include "../open/FirstChunkRead.h"
#include "DsServerProcess.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/QtApplication.h"
#include "platform/wire/WireLimits.h"
#include "server/store/BenchTable.h"
#include "server/store/SqliteStore.h"

namespace {

using Clock = std::chrono::steady_clock;
using ds::bench::Seconds;

// Notes each paint of the grid's cells, and whether it had rows to show.
class TPaintWatch : public QObject {
 public:
  explicit TPaintWatch(ds::TDBGrid& grid) : FGrid(grid) { grid.viewport()->installEventFilter(this); }
  int PaintsWithRows = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && FGrid.model()->rowCount() > 0 &&
        !FGrid.model()->index(0, 0).data().toString().isEmpty())
      ++PaintsWithRows;
    return QObject::eventFilter(watched, event);
  }

 private:
  ds::TDBGrid& FGrid;
};

// Runs the event loop until the grid has painted rows once more; false after 10 s.
bool WaitForPaint(TPaintWatch& watch) {
  const int before = watch.PaintsWithRows;
  QElapsedTimer timer;
  timer.start();
  while (watch.PaintsWithRows == before) {
    if (timer.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int rows = ds::bench::ArgValue(argc, argv, "--rows", 1000000);
  const int repeat = std::max(1, ds::bench::ArgValue(argc, argv, "--repeat", 15));
  int qtArgc = 1;
  ds::TQtApplication app(qtArgc, argv);
  try {
    ds::test::TDsServerProcess server;
    auto store = std::make_shared<ds::server::TSqliteStore>(server.DatabasePath());
    ds::server::GenerateBigTable(*store, rows);
    ds::bench::PrintLoad("before");

    ds::TSQLConnection connection;
    ds::TDSProviderConnection provider;
    ds::bench::ConnectToServer(connection, provider, server);
    ds::TClientDataSet data;
    data.SetName("CDSBench");
    data.SetProviderName("DSPBench");
    data.SetRemoteServer(&provider);
    // A packet is a chunk: the server's first chunk is all the first packet needs.
    const int packet = static_cast<int>(ds::wire::kChunkMaxRows);
    data.SetPacketSize(packet);
    ds::TDataSource source;
    source.SetDataSet(&data);
    ds::TDBGrid grid;
    grid.SetDataSource(&source);
    grid.resize(1000, 700);
    grid.show();
    TPaintWatch watch(grid);
    QCoreApplication::processEvents();

    ds::server::TRowQuery query;
    query.MaxRows = packet;
    const auto inline_ = [](std::function<void()> task) { task(); };
    double paint = 1e300, chunk = 1e300, open = 1e300, repaint = 1e300;
    for (int round = 0; round < repeat; ++round) {
      auto t = Clock::now();
      bool eof = false;
      ds::bench::ReadFirstChunk(store, ds::server::BenchTable(), query, inline_, eof)->Stop();
      chunk = std::min(chunk, Seconds(t));

      t = Clock::now();
      data.Open();
      open = std::min(open, Seconds(t));
      if (!WaitForPaint(watch)) throw std::runtime_error("the grid painted no rows within 10 s");
      paint = std::min(paint, Seconds(t));
      if (data.RecordCount() != packet) throw std::runtime_error("the first packet is not one packet of rows");
      // The paint's own share: the same rows painted again.
      t = Clock::now();
      grid.viewport()->repaint();
      repaint = std::min(repaint, Seconds(t));
      data.Close();
      QCoreApplication::processEvents();
    }
    ds::bench::PrintLoad("after");
    std::printf("%d rows, packets of %d, best of %d: first rows painted %.2f ms after Open; the server's first "
                "chunk read alone %.2f ms\n",
                rows, packet, repeat, paint * 1e3, chunk * 1e3);
    std::printf("        of which Open %.2f ms (call, transfer, rows stored); a repaint of those rows %.2f ms\n",
                open * 1e3, repaint * 1e3);
    const std::string size = "@" + std::to_string(rows);
    std::printf("RESULT first_paint_vs_server_first_chunk%s %.3f <= 2.00\n", size.c_str(), paint / chunk);
    std::printf("RESULT first_paint_ms%s %.3f <= 50.00\n", size.c_str(), paint * 1e3);
    std::printf("RESULT first_open_vs_server_first_chunk%s %.3f info 0\n", size.c_str(), open / chunk);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_first_paint: %s\n", e.what());
    return 1;
  }
}
