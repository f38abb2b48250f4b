#pragma once

class User;

// Makes the user the devserver's demo account (name, password, user and company id), as a
// sign-in would, so that requests are signed for it.
void gTestUseDemoAccount(User &user);
