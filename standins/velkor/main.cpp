// velkor-standin: the stand-in Velkor service as a program, for the demo and
// for trying the extension by hand. Serves on 127.0.0.1 until SIGINT or
// SIGTERM, with the control endpoints described in VelkorStandin.h.
// Exit status: 0 after a stop signal, 1 when it cannot serve (port taken,
// seed or TLS files unreadable), 2 for a usage error.
#include <pthread.h>

#include <csignal>
#include <exception>
#include <iostream>

#include "platform/cli/CommandLine.h"
#include "standins/velkor/CommandLine.h"
#include "standins/velkor/VelkorStandin.h"

using platform::cli::printError;

int main(int argc, char** argv) {
  return standin::runCommandLine(argc, argv, [](const standin::Arguments& arguments) {
    // Block the stop signals before any thread starts, so that only sigwait
    // below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
      standin::StandinOptions options;
      options.port = arguments.port;
      if (arguments.tlsCertFile) options.tlsCertFile = *arguments.tlsCertFile;
      if (arguments.tlsKeyFile) options.tlsKeyFile = *arguments.tlsKeyFile;
      options.controlEndpoints = true;
      standin::VelkorStandin service(options);
      if (arguments.seedFile) service.loadSeedFile(*arguments.seedFile);
      std::cout << standin::kProgramName << ": " << service.baseURL() << std::endl;
      int received = 0;
      sigwait(&signals, &received);
      service.stop();
    } catch (const std::exception& error) {
      // The service's own messages, as they stand.
      printError(error.what());
      return 1;
    }
    return 0;
  });
}
