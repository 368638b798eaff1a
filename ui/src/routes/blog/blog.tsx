import { Link } from '@/components/router/router';
import { wrap_i32 } from '@/components/router/route';

export function Blog({ id }: { id: number }) {
  return (
    <div id="blog">
      <h1>{`This is blog #${id}!`}</h1>
      <p>
        {`In blog #${id}, we show how the React router works and how URL parameters can be passed as props to our route components.`}
      </p>
      <Link to={{ name: 'Blog', id: wrap_i32(id - 1) }}>Previous</Link>
      <span>{' <---> '}</span>
      <Link to={{ name: 'Blog', id: wrap_i32(id + 1) }}>Next</Link>
    </div>
  );
}
