#pragma once
// Whether a service is installed; whether it runs is not looked at.

#include <string>

class CServiceFinder
{
public:
    virtual ~CServiceFinder() = default;
    bool Find(const std::string& serviceName) const;
};
