// Asks an address whether this user's document service answers there. On a
// loopback address only a socket of this user's is spoken to: the kernel says
// who owns the listening socket, and again, once connected, who owns the
// connection's other end (by its exact ends); a program of another account
// is sent nothing at all. Ours must answer its catalogue (GET /api/templates)
// as a JSON array of templates, and says its version (GET /api/service).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/docsvc/address.h"
#include "src/docsvc/listeners.h"

namespace selvaro {

enum class ProbeAnswer {
  nothing,        // nobody listens there
  our_service,    // this user's socket, and the catalogue answered
  other_program,  // this user's socket, but not the service
  other_account,  // a socket of another user's: nothing was sent
  unknown_owner,  // the kernel could not be asked: nothing was sent
};

struct Probe {
  ProbeAnswer answer = ProbeAnswer::nothing;
  // What the service reports; nothing from a service too old to say.
  std::optional<std::string> version;
  // The listening sockets that take the address's connections.
  std::vector<ListeningSocket> sockets;
  std::string problem;  // unknown_owner: why
};

// Who listens, from the tables alone (no connection is made); `answer` is
// nothing, other_account, unknown_owner, or our_service for a socket of
// this user's whatever program holds it.
Probe listener_of(const DocsvcAddress& address);

// Waits at most a few seconds for the service's answers.
Probe probe_docsvc(const DocsvcAddress& address);

}  // namespace selvaro
