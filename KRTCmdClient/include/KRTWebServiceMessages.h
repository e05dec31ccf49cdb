#pragma once
// The director service's messages as records: one per schema type ("KRTWebService__" and
// the type name) and one per request and response element (with a leading underscore).
// Fields follow the children in order and carry their names. Optional texts and nested
// records are std::optional (absent when the message lacks them); numbers and booleans are
// values that read as 0 or false when absent. Texts are UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct KRTWebService__Status {
    int32_t ErrorCode = 0;
    std::optional<std::string> Description;
};

struct KRTWebService__Result {
    std::optional<KRTWebService__Status> Status;
};

struct KRTWebService__SingleResultOfInt32 : KRTWebService__Result {
    int32_t Data = 0;
};

struct KRTWebService__CommandServer {
    std::optional<std::string> ExternalIP;
    int32_t Port = 0;
    int32_t SendingPort = 0;
    bool Active = false;
    std::optional<std::string> Path;
};

struct KRTWebService__ArrayOfInt {
    std::vector<int32_t> int_;
};

struct KRTWebService__LoginResult : KRTWebService__Result {
    std::optional<std::string> SID;
    std::optional<KRTWebService__CommandServer> CommandServer;
    int32_t StationID = 0;
    std::optional<KRTWebService__ArrayOfInt> Channels;
    std::optional<std::string> GroupID;
    double KeepAlive = 0.0;
    std::optional<std::string> Warning;
};

struct KRTWebService__RegisterSet {
    std::optional<std::string> ChannelID;
    std::optional<std::string> Variable;
};

struct KRTWebService__ArrayOfRegisterSet {
    std::vector<KRTWebService__RegisterSet> RegisterSet;
};

struct KRTWebService__RegisterResult : KRTWebService__Result {
    std::optional<KRTWebService__ArrayOfRegisterSet> List;
};

struct KRTWebService__UnregisterResult : KRTWebService__Result {};

struct KRTWebService__UpdateProfileResult : KRTWebService__Result {
    std::optional<std::string> HashProfile;
};

struct _KRTWebService__GetChallengeCode {};

struct _KRTWebService__GetChallengeCodeResponse {
    std::optional<KRTWebService__SingleResultOfInt32> GetChallengeCodeResult;
};

struct _KRTWebService__Login {
    std::optional<std::string> clientVersion;
    std::optional<std::string> profile;
    std::optional<std::string> deviceCap;
    std::optional<std::string> hashString;
};

struct _KRTWebService__LoginResponse {
    std::optional<KRTWebService__LoginResult> LoginResult;
};

struct _KRTWebService__Register {
    std::optional<std::string> channelIDs;
};

struct _KRTWebService__RegisterResponse {
    std::optional<KRTWebService__RegisterResult> RegisterResult;
};

struct _KRTWebService__Unregister {
    std::optional<std::string> channelIDs;
    std::optional<std::string> sessionID;
};

struct _KRTWebService__UnregisterResponse {
    std::optional<KRTWebService__UnregisterResult> UnregisterResult;
};

struct _KRTWebService__UpdateProfile {
    std::optional<std::string> sessionID;
    std::optional<std::string> profile;
    std::optional<KRTWebService__CommandServer> cmdServer;
    std::optional<std::string> checkSum;
};

struct _KRTWebService__UpdateProfileResponse {
    std::optional<KRTWebService__UpdateProfileResult> UpdateProfileResult;
};
