/*
 * Builds the dependency order by a depth-first walk and stores it in PackageDatabase, where later
 * calls find it. run starts a walk at each installed package not reached yet; visit follows the
 * clauses that edge_target resolves and appends a package after those it leads to, the members of
 * a cycle together. The package list and the dependency lists must not change meanwhile, since
 * positions and iterators into them are held.
 */
#include "selection/dependency_order.h"

#include "catalogue/package_db.h"
#include "startup/log.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Tarjan's strongly connected components over the installed packages,
// with an explicit stack of frames so long chains need no deep recursion.
class OrderBuilder {
public:
  OrderBuilder() : list_(PackageDatabase::packages), n_(static_cast<int>(list_.size())) {
    index_.assign(list_.size(), 0);
    for (int k = 0; k < n_; ++k)
      position_.emplace(list_[k], k);
  }

  void run(std::vector<PackageRecord*>& order) {
    for (int k = 0; k < n_; ++k) {
      if (list_[k]->installed && index_[k] == 0)
        visit(k, order);
    }
    log(LOG_DETAIL) << "Visited: " << visit_count_ << " nodes out of " << n_
                    << " while creating dependency order." << end_entry;
    std::ostream& out = log(LOG_DETAIL);
    out << "Dependency order of packages: ";
    for (PackageRecord* pkg : order)
      out << pkg->name << " ";
    out << end_entry;
  }

private:
  struct Frame {
    int k;
    DependencyList::const_iterator clause, end;
    int low;
  };

  // Position of the package an and-clause leads to, or -1 when the clause
  // has no alternative met by an installed version that stays.
  int edge_target(PackageDatabase& db, const DependencyClause& clause) {
    for (const DependencySpec& a : clause) {
      PackageRecord* q = db.find_binary(a);
      if (!q || !accepts(a, q->installed) || q->chosen != q->installed)
        continue;
      PackageRecord* target = db.find_by_name(a.name());
      if (!target) {
        log(LOG_NORMAL) << "Search for package '" << a.name() << "' failed." << end_entry;
        return -1;
      }
      return position_.at(target);
    }
    return -1;
  }

  void enter(int k) {
    ++visit_count_;
    index_[k] = visit_count_;
    stack_.push_back(k);
    const DependencyList& deps = list_[k]->installed->depends;
    frames_.push_back(Frame{k, deps.begin(), deps.end(), visit_count_});
  }

  void visit(int start, std::vector<PackageRecord*>& order) {
    PackageDatabase db;
    enter(start);
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      if (f.clause != f.end) {
        // The clause is advanced before enter, whose push_back may move the frames and leave f
        // dangling; f is not used after that call.
        int j = edge_target(db, *f.clause++);
        if (j < 0)
          continue;
        if (index_[j] == 0) {
          // A target without an installed version has no dependency list to walk and stays out of
          // the order.
          if (list_[j]->installed)
            enter(j); // its result is taken below when it finishes
        } else {
          f.low = std::min(f.low, index_[j]);
        }
        continue;
      }
      int k = f.k, low = f.low;
      frames_.pop_back();
      // Equal values mean that k heads its component, which is all of stack_ from k up. If A and B
      // need each other, B ends with index 2 and low 1 and waits; A, with 1 and 1, then takes out
      // both.
      if (index_[k] == low) {
        int popped;
        do {
          popped = stack_.back();
          stack_.pop_back();
          order.push_back(list_[popped]);
          index_[popped] = n_ + 2;
        } while (popped != k);
      }
      if (!frames_.empty())
        frames_.back().low = std::min(frames_.back().low, low);
    }
  }

  const std::vector<PackageRecord*>& list_;
  int n_;
  int visit_count_ = 0;
  // Per package: 0 until reached, then its visit number from 1, and n_ + 2 once it is in the
  // order, too large to lower any low value.
  std::vector<int> index_;
  std::vector<int> stack_;
  std::vector<Frame> frames_;
  std::unordered_map<const PackageRecord*, int> position_;
};

} // namespace

const std::vector<PackageRecord*>& get_dependency_order() {
  std::vector<PackageRecord*>& order = PackageDatabase::dependency_order;
  if (!PackageDatabase::dependency_order_computed && order.empty()) {
    OrderBuilder().run(order);
    PackageDatabase::dependency_order_computed = true;
  }
  return order;
}
