// panel_rows_bench: the compose panel filling its recipient rows, for 10,
// 100 and 300 recipients: the Qt panel of the plug-in's handler shown in a
// window (offscreen), from the rebuild to the rows shown, with every lookup
// answered from the Filer's cache (warmed by the first run of each size).
// One recipient in three is a known contact, the others get new-contact
// rows with their name fields. The time must grow linearly with the rows:
// `bench/run` prints the ratio of 300 to 100 rows.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "extension/ComposePanelViewController.h"
#include "extension/MailExtension.h"
#include "hosts/common/loading/MessageSession.h"
#include "hosts/common/panel/PanelWindow.h"
#include "platform/async/Job.h"
#include "platform/async/QtMainThread.h"
#include "platform/mailkit/MEPanelModel.h"
#include "platform/mailkit/ui/MEExtensionViewController.h"
#include "service/Keychain.h"
#include "service/VelkorAPI.h"
#include "standins/velkor/VelkorStandin.h"

namespace fs = std::filesystem;
using platform::mailkit::MEPanelState;

namespace {

constexpr int kMaxRows = 300;

std::string address(int i) { return "person" + std::to_string(i) + "@firma" + std::to_string(i % 17) + ".de"; }

std::string seed() {
  nlohmann::json contacts = nlohmann::json::array();
  for (int i = 0; i < kMaxRows; i += 3) {
    contacts.push_back({{"tenant", "t1"}, {"id", 1000 + i}, {"vorname", "Vorname" + std::to_string(i)},
                        {"name", "Nachname"}, {"mail", address(i)}});
  }
  return nlohmann::json{{"accounts", {{{"email", "anna@velkor.de"}, {"password", "geheim"}, {"tenant", "t1"},
                                      {"token", "tok-anna"}}}},
                        {"contacts", contacts}}
      .dump();
}

platform::mailkit::MEMessage message(int recipients) {
  platform::mailkit::MEMessage m;
  m.fromAddress = platform::mailkit::makeAddress("Anna Berg <anna@velkor.de>", "anna@velkor.de");
  for (int i = 0; i < recipients; ++i) {
    m.toAddresses.push_back(platform::mailkit::makeAddress("Person " + std::to_string(i) + " <" + address(i) + ">",
                                                           address(i)));
  }
  m.subject = "Rundschreiben";
  m.rawData = "Subject: Rundschreiben\r\n\r\nHallo\r\n";
  return m;
}

platform::async::QtMainThread* mainThread = nullptr;
velkor::MailExtension* extension = nullptr;

// One panel, shown, until its rows show.
void fillOnce(const std::shared_ptr<hosts::MessageSession>& session) {
  auto handler = extension->handlerForComposeSession(session);
  hosts::PanelWindow window(handler->viewControllerForSession(session));
  window.show();
  const auto model = window.panel().representedObject();
  const bool filled = mainThread->runUntil(
      [&] { return model->state().account.rowsPhase == MEPanelState::Account::Rows::filled; },
      std::chrono::seconds(120));
  if (!filled) throw std::runtime_error("Die Zeilen wurden nicht fertig.");
  // What the event loop does next while the panel is open: the layout
  // requests and deletions the rows posted.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_PanelFillsRows(benchmark::State& state) {
  const auto session = std::make_shared<hosts::MessageSession>(message(static_cast<int>(state.range(0))));
  fillOnce(session);  // the cache holds every address from here on
  for (auto _ : state) fillOnce(session);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// CPU time is the main thread's, where the panel lays its rows out; the
// lookups' jobs add their thread hops to the real time.
BENCHMARK(BM_PanelFillsRows)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A home of its own: the session stored here never touches the user's.
  const fs::path home = fs::temp_directory_path() / ("panel-rows-bench-" + std::to_string(getpid()));
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    setenv(variable, (home / variable).c_str(), 1);
  }
  setenv("VELKOR_KEYCHAIN", "file", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int status = 0;
  {
    QApplication application(argc, argv);
    platform::async::QtMainThread loop;
    platform::async::installMainThread(&loop);
    mainThread = &loop;
    {
      standin::VelkorStandin service;
      service.loadSeed(seed());
      velkor::VelkorAPI::configureShared(service.baseURL());
      velkor::MailExtension principal(&velkor::ComposePanelViewController::make);
      extension = &principal;
      if (!velkor::Keychain::saveSession({"tok-anna", "t1", "anna@velkor.de"})) {
        status = 1;
      } else {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
      }
      platform::async::stopAndJoinAllJobs();
      QCoreApplication::processEvents();
    }
    platform::async::installMainThread(nullptr);
  }
  fs::remove_all(home);
  return status;
}
