#pragma once
// Signed messages: a PKCS#7 (DER) message whose signature must verify against one pinned
// certificate, alone in the trust store, and whose signed content is then handed back. Product
// packages and digest files arrive so.
#include <cstdint>
#include <string>
#include <vector>

// The certificate is read from `certificatePath` when it is not empty, else `certificate` (DER)
// is used; without either nothing verifies. True with the signed content in `content`; false
// with `content` empty. `result` (when given) receives the check's result line
// ("VerifyMessage : Message Verified!\n", or the step that failed).
bool VerifyMessage(const uint8_t* message, size_t length, std::vector<uint8_t>* content,
                   const std::string& certificatePath, const std::vector<uint8_t>& certificate = {},
                   std::string* result = nullptr);
