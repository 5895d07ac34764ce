#pragma once

#include <string>

class SupportHost;

// Checks the support file ss.cfg against its signature ss.sgn: an Ed25519 signature (64 raw
// bytes) over the file's bytes, made with the support team's key. Without a configured public
// key nothing is verified.
class SupportFileVerifier {
public:
    enum Result { kVerified, kFailed, kNotStarted };

    // The public key in PEM form; empty removes it.
    static void SetPublicKey(const std::string& pem);

    // On success the support settings are applied through the host and ss.cfg becomes the
    // support text.
    Result Verify(SupportHost& host);
};
