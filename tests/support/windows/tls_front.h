#pragma once
// The Windows test programs' side of the TLS front (tools/ci/windows/tls_front.py):
// a Linux process, started by the Windows build's test run, that makes test
// certificates and speaks TLS in front of the plain in-process test server.
// PATCHER_TLS_FRONT_PORT names its control port on 127.0.0.1.

#include <cstdint>
#include <string>

#include "support/test_socket.h"

namespace TlsFront {

// True when the test run has a front (its port is in the environment).
bool available();

// A new certificate for `name`: returns the front's id for it, its PEM in
// `pem`. Throws std::runtime_error.
std::string makeCertificate(const std::string& name, std::string& pem);

// A TLS listener with certificate `id` on 127.0.0.1:`tlsPort`, in front of
// 127.0.0.1:`plainPort`. It and its connections live until the returned
// control connection is closed. Throws std::runtime_error.
TestSocket::Handle forward(const std::string& id, std::uint16_t plainPort, std::uint16_t& tlsPort);

}  // namespace TlsFront
