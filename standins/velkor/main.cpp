// velkor-standin: the stand-in Velkor service as a program, for the demo and
// for trying the extension by hand. Serves on 127.0.0.1 until SIGINT or
// SIGTERM, with the control endpoints described in VelkorStandin.h.
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "standins/velkor/VelkorStandin.h"

int main(int argc, char** argv) {
  CLI::App app{"Stand-in for the Velkor web service on 127.0.0.1"};
  int port = 18643;
  std::optional<std::string> seed;
  std::optional<std::string> tlsCert;
  std::optional<std::string> tlsKey;
  app.add_option("--port", port, "TCP port on 127.0.0.1 (0: any free port)")->check(CLI::Range(0, 65535));
  app.add_option("--seed", seed, "JSON file with accounts and contacts")->check(CLI::ExistingFile);
  auto* certOption = app.add_option("--tls-cert", tlsCert, "PEM certificate: serve HTTPS")->check(CLI::ExistingFile);
  auto* keyOption = app.add_option("--tls-key", tlsKey, "PEM private key of the certificate")->check(CLI::ExistingFile);
  certOption->needs(keyOption);
  keyOption->needs(certOption);
  CLI11_PARSE(app, argc, argv);

  // Block the stop signals before any thread starts, so that only sigwait
  // below receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    standin::StandinOptions options;
    options.port = port;
    if (tlsCert) options.tlsCertFile = *tlsCert;
    if (tlsKey) options.tlsKeyFile = *tlsKey;
    options.controlEndpoints = true;
    standin::VelkorStandin service(options);
    if (seed) service.loadSeedFile(*seed);
    std::cout << "velkor-standin: " << service.baseURL() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    service.stop();
  } catch (const std::exception& error) {
    std::cerr << "velkor-standin: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
