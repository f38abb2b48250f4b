#pragma once

// The "result" codes of the devserver's JSON replies. The client treats 400 and above as an
// error carrying "message"; 4005 and 4009 additionally end a signed-in session.
namespace DevResultCode {
enum : int {
    Ok = 200,
    BadRequest = 4000,     // body or query the endpoint cannot use
    AuthInvalid = 4001,    // "Auth"/"Date" missing, undecodable, or a signature that does not match
    AuthStale = 4002,      // "Date" outside the accepted window
    Forbidden = 4003,      // another user's data, or the admin path from outside loopback
    NotFound = 4004,       // no such endpoint or object
    AccountRefused = 4005, // unknown account, wrong password, or a locked account (forced logout)
    CompanyExpired = 4009, // the company's service expired (forced logout with contact lines)
    Conflict = 4010,       // the item's state forbids it (deleting the current version)
    Internal = 5000,
    PushUnavailable = 5003,
};
}
