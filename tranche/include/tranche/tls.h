#pragma once
// How the engine checks the servers' TLS certificates. Verification of the peer and the host name
// is always on; the trusted roots are the system's (on Windows its certificate store), plus the
// PEM bundle set here, for a deployment or a test that uses a private CA.
#include <string>

typedef void CURL;

namespace tranche {

// Process-wide; an empty path goes back to the system's roots only.
void SetTlsCaFile(const std::string& pem_path);
std::string TlsCaFile();

// Applies the verification settings to a transfer; false when an option was refused.
bool ApplyTlsVerification(CURL* curl);

}  // namespace tranche
