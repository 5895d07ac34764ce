#pragma once
// Signed messages: a PKCS#7 (DER) message whose signature must verify against one pinned
// certificate, alone in the trust store, and whose signed content is then handed back. Product
// packages and digest files arrive so.
#include <cstdint>
#include <string>
#include <vector>

// Where the checks' certificates come from and where their result lines go, from the
// administrator's settings ("CodeSignRootCert", "DwzSignRootCert", "CodeSignLogFile"). No root
// is built into the program: a check without a certificate fails.
struct SignatureTrust {
    std::string codeSignRootCert;       // packages, digest files, product data
    std::string dwzSignRootCert;        // signed movie data
    std::vector<uint8_t> fallbackRoot;  // DER; tried by the settings' form when the chosen one refuses
    std::string logPath;                // "codesign.txt" in the Logs folder; empty: no log
};
// Set once at start (the administrator's settings are read then).
void SetSignatureTrust(SignatureTrust trust);
SignatureTrust CurrentSignatureTrust();

// The certificate is read from `certificatePath` when it is not empty, else `certificate` (DER)
// is used; without either nothing verifies. True with the signed content in `content`; false
// with `content` empty. `result` (when given) receives the check's result line
// ("VerifyMessage : Message Verified!\n", or the step that failed); with a log path set it is
// appended there too.
bool VerifyMessage(const uint8_t* message, size_t length, std::vector<uint8_t>* content,
                   const std::string& certificatePath, const std::vector<uint8_t>& certificate = {},
                   std::string* result = nullptr);
// The settings' form: movie data against "DwzSignRootCert", anything else against
// "CodeSignRootCert"; when that certificate refuses, a message whose one signer the fallback
// root issued (checked as of 1 September 2017) verifies against the fallback root.
bool VerifyMessage(const uint8_t* message, size_t length, std::vector<uint8_t>* content, bool movie,
                   std::string* result = nullptr);
