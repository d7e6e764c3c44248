// The /_standin/... endpoints of the program velkor-standin: a thin HTTP
// face of the library's member functions, so that what a test does in
// process can be done from a shell (their list is in VelkorStandin.h).
#pragma once

namespace httplib {
class Server;
}

namespace standin {
class VelkorStandin;
}

namespace standin::detail {

// Serves the control endpoints on `server` for `service`, which must outlive
// the server's serving.
void installControlEndpoints(httplib::Server& server, VelkorStandin& service);

}  // namespace standin::detail
