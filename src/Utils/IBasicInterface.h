#pragma once

namespace Utils {

// Root of every interface: deleting through it destroys the whole object.
class IBasicInterface {
public:
    virtual ~IBasicInterface() = default;
};

}  // namespace Utils
