// Asks an address whether the document service answers there: its catalogue
// (GET /api/templates) must come back as a JSON array of templates. Anything
// else that answers is another program holding the port.
#pragma once

#include <string>

#include "src/docsvc_address.h"

namespace selvaro {

enum class ProbeAnswer {
  nothing,        // no connection: the port is free (or the host is down)
  our_service,    // the catalogue answered
  other_program,  // something accepted the connection but is not the service
};

// Waits at most a few seconds for an answer.
ProbeAnswer probe_docsvc(const DocsvcAddress& address);

}  // namespace selvaro
