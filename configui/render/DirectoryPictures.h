#pragma once
// The pictures of the directory dialogs (user picker, container browser), shown over the
// example directory of the product folder.

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

std::vector<std::pair<std::string, std::function<QWidget*()>>> DirectoryPictures();
