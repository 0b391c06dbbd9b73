#pragma once
namespace quillform {
int RunApplication(int& argc, char** argv);
}
