#pragma once
// A generated LDIF directory of users as an Active Directory holds them, for the benchmarks that
// measure what the size of a directory costs.

#include <string>

std::string LdifUserDn(int index);
std::string LdifUserMail(int index);
// The forest root, one unit and the users; each names the next one as its manager and the two
// after it as delegates.
void WriteLdifUsers(const std::string& path, int count);
