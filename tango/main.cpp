// qv4200-tango: the TANGO device server of the QV4200, class QV4200, one device per
// instrument. "qv4200-tango INSTANCE" serves the devices a TANGO database lists for it;
// "qv4200-tango INSTANCE -nodb -dlist a/b/c" or "-file=db.res" serves without one.
#include <tango.h>

#include <iostream>

int main(int argc, char* argv[]) {
    try {
        Tango::Util* util = Tango::Util::init(argc, argv);
        util->server_init(false);
        std::cout << "Ready to accept request" << std::endl;
        util->server_run();
    } catch (const std::bad_alloc&) {
        std::cerr << "qv4200-tango: out of memory" << std::endl;
        return 1;
    } catch (const CORBA::Exception& e) {
        Tango::Except::print_exception(e);
        return 1;
    }
    Tango::Util::instance()->server_cleanup();
    return 0;
}
