/*
 * Describes what the selectors offer: an abstract read-only interface with four labels and four
 * option lists, and a final class that owns those eight values, takes them once by move in its
 * constructor and hands them out by const reference, valid as long as the object lives. Equality
 * compares all eight fields in declaration order through one tied tuple.
 */
#pragma once

#include <string>
#include <tuple>
#include <vector>

// Read-only view of the selector configuration: a label text and an option list for each
// of the four selector pairs A to D.
class UIConfigProtocol {
public:
    virtual ~UIConfigProtocol() = default;

    [[nodiscard]] virtual const std::string& labelA() const = 0;
    [[nodiscard]] virtual const std::string& labelB() const = 0;
    [[nodiscard]] virtual const std::string& labelC() const = 0;
    [[nodiscard]] virtual const std::string& labelD() const = 0;
    [[nodiscard]] virtual const std::vector<std::string>& optionsA() const = 0;
    [[nodiscard]] virtual const std::vector<std::string>& optionsB() const = 0;
    [[nodiscard]] virtual const std::vector<std::string>& optionsC() const = 0;
    [[nodiscard]] virtual const std::vector<std::string>& optionsD() const = 0;

protected:
    // Construction and copying are protected, so the interface can be neither made nor copied on
    // its own, only as part of a derived class.
    UIConfigProtocol() = default;
    UIConfigProtocol(const UIConfigProtocol&) = default;
    UIConfigProtocol& operator=(const UIConfigProtocol&) = default;
};

class UIConfig final : public UIConfigProtocol {
public:
    using Labels = std::vector<std::string>;

    UIConfig(std::string labelA, std::string labelB, std::string labelC, std::string labelD,
             Labels optionsA, Labels optionsB, Labels optionsC, Labels optionsD)
        : labelA_(std::move(labelA)),
          labelB_(std::move(labelB)),
          labelC_(std::move(labelC)),
          labelD_(std::move(labelD)),
          optionsA_(std::move(optionsA)),
          optionsB_(std::move(optionsB)),
          optionsC_(std::move(optionsC)),
          optionsD_(std::move(optionsD)) {}

    [[nodiscard]] const std::string& labelA() const override { return labelA_; }
    [[nodiscard]] const std::string& labelB() const override { return labelB_; }
    [[nodiscard]] const std::string& labelC() const override { return labelC_; }
    [[nodiscard]] const std::string& labelD() const override { return labelD_; }
    [[nodiscard]] const Labels& optionsA() const override { return optionsA_; }
    [[nodiscard]] const Labels& optionsB() const override { return optionsB_; }
    [[nodiscard]] const Labels& optionsC() const override { return optionsC_; }
    [[nodiscard]] const Labels& optionsD() const override { return optionsD_; }

    // A friend so that it can reach the private fields().
    friend bool operator==(const UIConfig& a, const UIConfig& b);

private:
    // Ties const references to the members in declaration order, so no strings are copied; tuple
    // equality then compares them pairwise, stopping at the first difference.
    [[nodiscard]] auto fields() const {
        return std::tie(labelA_, labelB_, labelC_, labelD_, optionsA_, optionsB_, optionsC_,
                        optionsD_);
    }

    std::string labelA_;
    std::string labelB_;
    std::string labelC_;
    std::string labelD_;
    Labels optionsA_;
    Labels optionsB_;
    Labels optionsC_;
    Labels optionsD_;
};

// Inline because it is defined in a header that several sources may include.
inline bool operator==(const UIConfig& a, const UIConfig& b) { return a.fields() == b.fields(); }
