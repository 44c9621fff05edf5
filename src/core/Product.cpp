/*
 * Stores the given id and amount, leaving everything else default.
 */
#include "core/Product.h"

#include <utility>

Product::Product(std::string id_, float count_) : id(std::move(id_)), count(count_) {}
