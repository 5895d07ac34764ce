#pragma once

#include <cstdint>
#include <string>

struct SupportHostRoot;
struct SupportHostServices;
class SupportFileVerifier;

// The verifier's query id of its check operation.
constexpr int32_t kSupportQueryCheck = 1000004;

// Results of the check operation. Whether the file was accepted is told by the support report
// field the check fills, not by this value; it only says whether a check could start.
constexpr int32_t kSupportCheckDone = 0;
constexpr int32_t kSupportCheckNotStarted = 1;

using SupportCheckOperation = int32_t (*)(SupportFileVerifier* self, SupportHostServices* services);

// Checks the support file ss.cfg against its signature ss.sgn: an Ed25519 signature (64 raw
// bytes) over the file's bytes, made with the support team's key. Without a configured public
// key nothing is verified. It reaches the host only through the services object it is handed,
// and on success stores the accepted text through the services' support report field.
class SupportFileVerifier {
public:
    // Made from a root, on which it keeps a reference.
    explicit SupportFileVerifier(SupportHostRoot* root);
    ~SupportFileVerifier();
    SupportFileVerifier(const SupportFileVerifier&) = delete;
    SupportFileVerifier& operator=(const SupportFileVerifier&) = delete;

    // The public key in PEM form; empty removes it.
    static void SetPublicKey(const std::string& pem);

    // kSupportQueryCheck gives the check operation; any other id -101, out untouched.
    int32_t Query(int32_t id, SupportCheckOperation* out);

private:
    static int32_t Check(SupportFileVerifier* self, SupportHostServices* services);

    SupportHostRoot* m_root;
};
